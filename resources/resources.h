#pragma once

namespace Kestrova {

// Registers the compiled-in images, fonts and style sheets. They live in a static library, whose
// resource registration the linker drops unless something refers to it: the program and every
// test that reads ":/resources/" call this once before use.
void InitResources();

} // namespace Kestrova
