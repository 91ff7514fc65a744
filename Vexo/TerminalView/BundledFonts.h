#pragma once

#include <filesystem>
#include <vector>

namespace korvel {

// Registers the fonts shipped in the bundle resources (shareDir()/fonts: VT323, IBM Plex Mono,
// Pixelify Sans) with the toolkit, once per process; later calls do nothing. Needs a
// QGuiApplication. Returns how many font files were added.
int registerBundledFonts();
int registerFonts(const std::filesystem::path& folder);

// The subset files of bundled families (latin-ext, cyrillic, ...) that the toolkit is not given:
// it would draw a family's Latin text from one of them. The terminal draws a character its family
// lacks from these first.
std::vector<std::filesystem::path> bundledSubsetFiles();

} // namespace korvel
