/*
 * Cleanup resolves each of three fixed scratch names to a full path and removes it, skipping names
 * that do not resolve. FileExists counts every path state other than NotFound as present.
 */
#include "common/files.hpp"

#include <array>
#include <string_view>

#include "platform/file.hpp"

namespace qel::common {

namespace {
constexpr std::array<std::string_view, 3> kScratchNames{
    "i_view32.ini",
    "sumatrapdfcache",
    "SumatraPDF-settings.txt",
};
}  // namespace

void Cleanup() {
    for (auto name : kScratchNames) {
        if (auto path = platform::fullPath(std::string(name))) platform::removeAll(*path);
    }
}

bool FileExists(const std::string& path) { return platform::queryPath(path) != platform::PathState::NotFound; }

}  // namespace qel::common
