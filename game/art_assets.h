// The game's embedded data: pictures by file name, data blocks by type and id.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "platform/gdi/image.h"

namespace platform::forms {
class Control;
}

namespace quillo {

// Makes the embedded blocks findable (idempotent); every other call here does it first.
void RegisterEmbeddedData();

// A picture embedded by the build ("backdrop.png", "pion1.png", ...). When it is missing or
// unreadable: an image of the fallback size in a neutral grey, so the game still runs.
platform::gdi::Image ArtImage(const std::string& name, int fallbackWidth = 1,
                              int fallbackHeight = 1);

// The game's custom pointers: the arrow of the menu buttons, boards and dialogs, and the hand
// over the catalogue picture.
void UseMenuPointer(platform::forms::Control& control);
void UseCataloguePointer(platform::forms::Control& control);

// A data block by type and id ("MESDATAS", 100); empty when missing.
std::span<const std::uint8_t> EmbeddedBlock(const std::string& type, int id);

}  // namespace quillo
