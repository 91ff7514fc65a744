#pragma once

#include <filesystem>

namespace korvel {

// Registers the fonts shipped in the bundle resources (shareDir()/fonts: VT323, IBM Plex Mono,
// Pixelify Sans) with the toolkit, once per process; later calls do nothing. Needs a
// QGuiApplication. Returns how many font files were added.
int registerBundledFonts();
int registerFonts(const std::filesystem::path& folder);

} // namespace korvel
