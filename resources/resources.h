#pragma once

namespace Kestrova {

// Registers the compiled-in images, fonts and style sheets. They live in a static library, whose
// resource registration the linker drops unless something refers to it: the settings object
// calls this before it loads them, and so does any other reader of ":/resources/". Registers
// once however often called.
void InitResources();

} // namespace Kestrova
