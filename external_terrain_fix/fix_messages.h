#pragma once
// Texts the fix tool shows around its computations, shared by the fix window and quarlen-cli so that
// both say exactly the same.

namespace quarlen::fix::messages {

inline constexpr const char* FIX_NO_MAP_STATUS = "No heightmap loaded — nothing to fix.";
inline constexpr const char* FIX_NO_MAP_LOG = "Fix failed: no heightmap loaded.";
inline constexpr const char* FIX_APPLIED_STATUS = "Heightmap fix applied (in-memory).";
inline constexpr const char* FIX_COMPLETE = "Fix complete.";
inline constexpr const char* FIX_FAILED = "Fix failed with exception.";
inline constexpr const char* FIX_ERROR_TITLE = "Fix Error";

inline constexpr const char* BLACK_MASK_NO_MAP = "No heightmap loaded for black mask.";
inline constexpr const char* BLACK_MASK_APPLIED = "Black mask applied.";

}  // namespace quarlen::fix::messages
