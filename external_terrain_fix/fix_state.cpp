/*
 * Holds the current map and one earlier map, and swaps them as uploads, masks, edits, fixes and
 * restores arrive. Each operation that changes the map stores the new one first and announces it
 * afterwards, so a listener that reads the state already finds the new map. Black masks and edits
 * move the replaced map into the undo slot, while uploads, fixes and history restores leave that
 * slot alone. Refusals return early, with nothing changed or announced.
 */
#include "external_terrain_fix/fix_state.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/conversions.h"
#include "external_terrain_fix/black_mask.h"
#include "external_terrain_fix/deterrace.h"
#include "external_terrain_fix/fix_messages.h"

namespace quarlen::fix {
namespace {

// Both pointers refer to string literals, so a returned copy stays valid after upload_texts ends.
struct UploadTexts {
    const char* status;  // followed by the file's name
    const char* closing_line;
};

UploadTexts upload_texts(ImportKind kind) {
    switch (kind) {
        case ImportKind::native16:
            return {"16-bit heightmap uploaded: ", "Upload complete (16-bit, no edits)."};
        case ImportKind::widened8:
            return {"8-bit heightmap uploaded: ", "Upload complete (8-bit, no edits)."};
        case ImportKind::elevation:
            return {"Elevation model uploaded: ", "Upload complete (elevation model, stretched from its metres)."};
        case ImportKind::normalized32:
            break;
    }
    // Reached by normalized32 through its break; the switch has no default, so compilers can warn
    // when a new kind is not handled.
    return {"Heightmap uploaded and normalized: ", "Upload complete (normalized)."};
}

}  // namespace

FixUpdate FixState::upload(HeightmapImport imported, const std::string& name) {
    generated_16bit_ = std::move(imported.heightmap);
    metre_range_ = imported.elevation;
    announce({"Upload: " + name, std::move(imported.normalized)});
    const UploadTexts texts = upload_texts(imported.kind);
    return {OperationResult::change(texts.status + name), texts.closing_line,
            has_8bit_steps(*generated_16bit_) ? level_status(level_kind(*generated_16bit_)) : std::string()};
}

FixUpdate FixState::upload_file(const std::string& path, const LogFn& log) {
    HeightmapImport imported = read_heightmap_image(path, CANVAS_SIZE, CANVAS_SIZE, log);
    return upload(std::move(imported), std::filesystem::path(path).filename().string());
}

FixUpdate FixState::undo() {
    if (!previous_16bit_) return {OperationResult::refusal("Nothing to undo."), {}};
    // Copied, not moved, so the snapshot survives: after a mask turns A into B, undo gives A, a
    // second undo gives A again, and B is no longer held here.
    generated_16bit_ = *previous_16bit_;
    announce({"Undo", normalize16(*generated_16bit_)});
    return {OperationResult::change("Undo applied."), {}};
}

FixUpdate FixState::apply_black_mask(const LogFn& log) {
    if (!generated_16bit_) return {OperationResult::refusal(messages::BLACK_MASK_NO_MAP), {}};
    // The mask is computed before either member is moved, so an exception here leaves the undo
    // snapshot in place.
    BlackMaskResult masked = black_mask(*generated_16bit_, mask_darkness_var.real(), mask_blur_var.integer(), log);
    previous_16bit_ = std::move(generated_16bit_);
    generated_16bit_ = std::move(masked.map);
    announce({"Black Mask", std::move(masked.darkened)});
    return {OperationResult::change(messages::BLACK_MASK_APPLIED), {}};
}

FixUpdate FixState::apply_edit(const std::string& step, Heightmap16 edited, PreviewGrid preview,
                               const std::string& message) {
    // With no current map the older snapshot is kept rather than replaced by an empty one.
    if (generated_16bit_) previous_16bit_ = std::move(generated_16bit_);
    generated_16bit_ = std::move(edited);
    announce({step, std::move(preview)});
    return {OperationResult::change(message), {}};
}

FixUpdate FixState::take_fix_result(Heightmap16 fixed) {
    generated_16bit_ = std::move(fixed);
    announce({"Fix", std::nullopt});
    return {OperationResult::change(messages::FIX_APPLIED_STATUS), {}};
}

FixSettings FixState::fix_settings() const { return {beach_width_var.real(), max_rock_var.integer()}; }

Snapshot FixState::snapshot() const {
    // Having no map is still one entry, a null one, because restore() rejects a snapshot whose
    // size is not 1.
    if (!generated_16bit_) return {nullptr};
    return {std::make_shared<const CompressedGrid>(*generated_16bit_)};
}

FixUpdate FixState::restore(const Snapshot& snapshot, const std::string& step) {
    if (snapshot.size() != 1) throw std::invalid_argument("not a snapshot of the fix tool");
    if (!snapshot[0]) {
        generated_16bit_.reset();
        // A fix also announces no preview, so a listener must check generated_16bit() to recognise
        // the emptied state.
        announce({step, std::nullopt});
    } else {
        generated_16bit_ = snapshot[0]->restore<std::uint16_t>();
        announce({step, normalize16(*generated_16bit_)});
    }
    return {OperationResult::change(step), {}};
}

void FixState::save(const std::string& path) const {
    if (!generated_16bit_) throw std::logic_error("there is no map to save");
    write_heightmap_file(path, *generated_16bit_, false);
}

}  // namespace quarlen::fix
