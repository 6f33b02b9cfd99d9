/*
 * Gives the interface's virtual destructor its single out-of-line definition here.
 */
#include "foundation/TDialogAnswerer.h"

namespace Kestrova {

TDialogAnswerer::~TDialogAnswerer() = default;

} // namespace Kestrova
