#pragma once

#include <QString>
#include <string>

namespace gui {

// The layers below the window hold their texts as UTF-8 std::strings.
inline QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace gui
