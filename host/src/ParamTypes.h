#pragma once

#include "ofxhost/Param.h"

#include <string_view>

namespace ofxhost::detail {

struct ParamTypeInfo {
    std::string_view type;
    ValueKind kind;
    int components;
    bool stepped; ///< keyframes hold their value until the next key instead of blending
};

/// The type's description, or null for a type this host does not implement.
const ParamTypeInfo* paramTypeInfo(std::string_view type) noexcept;

} // namespace ofxhost::detail
