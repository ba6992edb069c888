/*
 * Joins the symbol name and caption that ReviewLabels gives a mode into a new IconTag, using the
 * standard palette.
 */
#include "ReviewPresentation/ReviewModeTag.h"

#include "ReviewPresentation/ReviewLabels.h"

#include <string>

namespace quorvex {

IconTag* modeTag(ReviewMode mode, std::optional<ChipTone> tone, QWidget* parent) {
  return new IconTag(std::string(symbolName(mode)), QString::fromStdString(label(mode)), std::move(tone),
                     Palette::standard(), parent);
}

}  // namespace quorvex
