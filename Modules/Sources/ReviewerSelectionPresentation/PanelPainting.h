// What the panel's and the picker's painting share: a palette role in the current appearance.
#pragma once

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemTokens/Palette.h"

#include <QColor>

namespace quorvex::reviewers_panel {

inline QColor role(DynamicColor Palette::* member) {
  return toQColor(Palette::standard().*member, AppearanceSource::shared().appearance());
}

}  // namespace quorvex::reviewers_panel
