// Small building blocks shared by the settings panes' views: labels in a font and a palette role that
// follow the appearance, the grouped card the panes put their rows on, dividers, and line edits that
// take the model's text only while the user is not typing in them.
#pragma once

#include "DesignSystemTokens/DynamicColor.h"
#include "DesignSystemTokens/Metrics.h"
#include "DesignSystemTokens/Palette.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <string>

class QBoxLayout;
class QVBoxLayout;

namespace quorvex {

/// Gives the widget's text (and window text) the palette colour, now and after every appearance change.
void tintText(QWidget* widget, DynamicColor Palette::*role);
/// A label in that font and colour.
[[nodiscard]] QLabel* styledLabel(const QString& text, const FontDescriptor& font, DynamicColor Palette::*role,
                                  QWidget* parent = nullptr);
/// A grouped surface of radius 14 whose layout is returned through `content`, with `padding` around.
[[nodiscard]] QWidget* groupedCard(QVBoxLayout*& content, int padding = 12, int spacing = 8, QWidget* parent = nullptr);
/// A horizontal hairline in the palette's border colour, inset from the leading edge.
[[nodiscard]] QWidget* settingsDivider(int leadingInset = 0, QWidget* parent = nullptr);
/// Sets the text unless the user is editing the field (it has focus): the field then shows what
/// was typed until editing ends.
void showTextUnlessEditing(QLineEdit* field, const std::string& text);

[[nodiscard]] inline QString qstr(const std::string& text) { return QString::fromStdString(text); }
[[nodiscard]] inline std::string sstr(const QString& text) { return text.toStdString(); }

}  // namespace quorvex
