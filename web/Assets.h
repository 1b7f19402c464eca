#pragma once
// The files the console serves under /assets/, compiled into the program
// from web/assets/ (EmbedAssets.cmake).

#include <string_view>

namespace kelo::web {

struct Asset {
    std::string_view name;  // "kelo.css"
    std::string_view contentType;
    std::string_view content;
};

// The asset of this name, or null.
const Asset* FindAsset(std::string_view name);

}  // namespace kelo::web
