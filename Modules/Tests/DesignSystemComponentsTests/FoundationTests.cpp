// The Qt foundation of the components: appearance source, colours, fonts, symbols and the screenshot
// helper.
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/ApplicationPalette.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "UITestSupport/Screenshots.h"
#include "UITestSupport/WidgetTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFontInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace quorvex {
namespace foundation_tests {

using testing::WidgetTest;

// Checks the Qt side of the design system: how tokens become QColor, QPalette and QFont values,
// how the shared appearance reaches the application's palette and widgets, and how symbol names
// lead to SVG icons that get painted. Parameterised suites compare one table row at a time with
// what the conversion returns, while the fixture tests drive `AppearanceSource::shared()` and
// `QApplication`. Both are process-wide, so a setting or palette left by one test can be seen by
// the next. The signal-count and follow tests also need the appearance to be light when they
// start.
struct ColorCase {
  std::string name;
  DynamicColor color;
  Appearance appearance;
  int red, green, blue, alpha;
};

class ToQColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ToQColorTest, ResolvesThePairAndKeepsOpacity) {
  const ColorCase& c = GetParam();
  const QColor q = toQColor(c.color, c.appearance);
  EXPECT_EQ(q.red(), c.red);
  EXPECT_EQ(q.green(), c.green);
  EXPECT_EQ(q.blue(), c.blue);
  EXPECT_EQ(q.alpha(), c.alpha);
}

// Opacity becomes an alpha out of 255: 0.55 × 255 = 140.25 gives 140, and 0.0001 × 255 is about
// 0.03, which gives 0. An opacity of 3.0 would come to 765, so it has to be clamped to 255. The
// first two rows share one pair and differ in appearance, so picking the wrong half fails one of
// them.
INSTANTIATE_TEST_SUITE_P(
    Colors, ToQColorTest,
    ::testing::Values(ColorCase{"lightValue", DynamicColor::dynamic(0xD70015, 0xFF6961), Appearance::light, 0xD7, 0x00, 0x15, 255},
                      ColorCase{"darkValue", DynamicColor::dynamic(0xD70015, 0xFF6961), Appearance::dark, 0xFF, 0x69, 0x61, 255},
                      ColorCase{"halfOpacity", DynamicColor(SRGBColor(0x000000, 0.5), SRGBColor(0xFFFFFF, 0.55)), Appearance::dark, 255, 255, 255, 140},
                      ColorCase{"nearlyInvisible", DynamicColor(SRGBColor(0x000000, 0.0001), SRGBColor(0x000000, 0.0001)), Appearance::light, 0, 0, 0, 0},
                      ColorCase{"opacityAboveOneClamped", DynamicColor(SRGBColor(0x102030, 3.0), SRGBColor(0x102030, 3.0)), Appearance::light, 0x10, 0x20, 0x30, 255}),
    [](const auto& info) { return info.param.name; });

class AppearanceSourceTest : public WidgetTest {};

TEST_F(AppearanceSourceTest, FixedSettingsResolveAndSignalOnlyOnChange) {
  AppearanceSource& source = AppearanceSource::shared();
  // The spy is attached before the first setting, so the switch from the initial light to dark
  // counts as the first of the two signals. Starting from dark, that call would change nothing and
  // the count would be 1.
  QSignalSpy spy(&source, &AppearanceSource::appearanceChanged);
  source.setSetting(AppearanceSource::Setting::dark);
  EXPECT_EQ(source.appearance(), Appearance::dark);
  // Repeating the current setting must not signal; otherwise the count below would be 3.
  source.setSetting(AppearanceSource::Setting::dark);
  source.setSetting(AppearanceSource::Setting::light);
  EXPECT_EQ(source.appearance(), Appearance::light);
  // Asserted rather than expected, because the `at(0)` and `at(1)` reads that follow need both
  // entries to exist.
  ASSERT_EQ(spy.count(), 2);
  EXPECT_EQ(spy.at(0).at(0).value<Appearance>(), Appearance::dark);
  EXPECT_EQ(spy.at(1).at(0).value<Appearance>(), Appearance::light);
}

// Stands in for the desktop by setting the application palette: under the system setting, the
// lightness of the Window colour decides the appearance.
TEST_F(AppearanceSourceTest, SystemFollowsTheWindowPaletteWithoutAPortal) {
  AppearanceSource& source = AppearanceSource::shared();
  const QPalette original = QApplication::palette();
  QPalette dark = original;
  dark.setColor(QPalette::Window, QColor(0x1E, 0x1E, 0x1E));
  QPalette light = original;
  light.setColor(QPalette::Window, QColor(0xF2, 0xF2, 0xF2));

  QApplication::setPalette(light);
  source.setSetting(AppearanceSource::Setting::system);
  EXPECT_EQ(source.appearance(), Appearance::light);
  // The setting stays on system here, so the palette change alone has to turn the appearance dark,
  // and by the time `setPalette` returns.
  QApplication::setPalette(dark);
  EXPECT_EQ(source.appearance(), Appearance::dark);
  // A fixed choice wins over the desktop.
  source.setSetting(AppearanceSource::Setting::light);
  EXPECT_EQ(source.appearance(), Appearance::light);
  // The application palette outlives the test, so the one found at the start is put back for the
  // tests that follow.
  QApplication::setPalette(original);
}

TEST_F(AppearanceSourceTest, FollowAppliesNowAndOnEveryChangeWhileTheContextLives) {
  AppearanceSource& source = AppearanceSource::shared();
  std::vector<Appearance> seen;
  {
    // The inner scope ends the context's life before the last setting change. `seen` is declared
    // outside it because the callback holds it by reference and the result is read afterwards.
    QObject context;
    source.follow(&context, [&](Appearance a) { seen.push_back(a); });
    source.setSetting(AppearanceSource::Setting::dark);
  }
  // By now the context is destroyed, so this change to light must not reach the callback; a
  // connection that survived would add a third entry.
  source.setSetting(AppearanceSource::Setting::light);
  // The leading light comes from the immediate call inside `follow`, made before any setting
  // changed; dark comes from the signal.
  EXPECT_EQ(seen, (std::vector<Appearance>{Appearance::light, Appearance::dark}));
}

struct PaletteRoleCase {
  std::string name;
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
  DynamicColor token;
};

class ApplicationPaletteTest : public testing::WidgetTestWithParam<PaletteRoleCase> {};

TEST_P(ApplicationPaletteTest, RoleIsTheTokenInBothAppearances) {
  const PaletteRoleCase& c = GetParam();
  // Each row is checked in both appearances, so a palette that used one half of a token for both
  // would fail wherever the halves differ.
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    EXPECT_EQ(applicationPalette(appearance).color(c.group, c.role), toQColor(c.token, appearance))
        << (appearance == Appearance::dark ? "dark" : "light");
  }
}

const Palette& tokens = Palette::standard();
// Both halves are white, so the text on a highlight is expected to stay the same in light and
// dark.
const DynamicColor white(SRGBColor(0xFFFFFF), SRGBColor(0xFFFFFF));

// Qt reads the Inactive group for windows without focus; its rows name the same tokens as the
// active ones, so fields and selections keep their colours when focus leaves. Disabled rows differ
// where it shows: the three text roles drop to `textQuaternary` and Base to `surface`, while
// Window stays `canvas`.
INSTANTIATE_TEST_SUITE_P(
    Roles, ApplicationPaletteTest,
    ::testing::Values(PaletteRoleCase{"window", QPalette::Active, QPalette::Window, tokens.canvas},
                      PaletteRoleCase{"windowText", QPalette::Active, QPalette::WindowText, tokens.textPrimary},
                      PaletteRoleCase{"base", QPalette::Active, QPalette::Base, tokens.cardBackground},
                      PaletteRoleCase{"alternateBase", QPalette::Active, QPalette::AlternateBase, tokens.surface},
                      PaletteRoleCase{"text", QPalette::Active, QPalette::Text, tokens.textPrimary},
                      PaletteRoleCase{"placeholderText", QPalette::Active, QPalette::PlaceholderText, tokens.textTertiary},
                      PaletteRoleCase{"button", QPalette::Active, QPalette::Button, tokens.surfaceMuted},
                      PaletteRoleCase{"buttonText", QPalette::Active, QPalette::ButtonText, tokens.textPrimary},
                      PaletteRoleCase{"highlight", QPalette::Active, QPalette::Highlight, tokens.accent},
                      PaletteRoleCase{"highlightedText", QPalette::Active, QPalette::HighlightedText, white},
                      PaletteRoleCase{"toolTipBase", QPalette::Active, QPalette::ToolTipBase, tokens.cardBackground},
                      PaletteRoleCase{"toolTipText", QPalette::Active, QPalette::ToolTipText, tokens.textPrimary},
                      PaletteRoleCase{"link", QPalette::Active, QPalette::Link, tokens.accent},
                      PaletteRoleCase{"mid", QPalette::Active, QPalette::Mid, tokens.border},
                      PaletteRoleCase{"inactiveBase", QPalette::Inactive, QPalette::Base, tokens.cardBackground},
                      PaletteRoleCase{"inactiveHighlight", QPalette::Inactive, QPalette::Highlight, tokens.accent},
                      PaletteRoleCase{"disabledText", QPalette::Disabled, QPalette::Text, tokens.textQuaternary},
                      PaletteRoleCase{"disabledWindowText", QPalette::Disabled, QPalette::WindowText, tokens.textQuaternary},
                      PaletteRoleCase{"disabledButtonText", QPalette::Disabled, QPalette::ButtonText, tokens.textQuaternary},
                      PaletteRoleCase{"disabledBase", QPalette::Disabled, QPalette::Base, tokens.surface},
                      PaletteRoleCase{"disabledWindow", QPalette::Disabled, QPalette::Window, tokens.canvas}),
    [](const auto& info) { return info.param.name; });

class ApplicationAppearanceTest : public WidgetTest {};

TEST_F(ApplicationAppearanceTest, BevelRolesKeepTheirOrderAroundTheButtonInBothAppearances) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const QPalette palette = applicationPalette(appearance);
    const auto lightness = [&](QPalette::ColorRole role) { return palette.color(role).lightnessF(); };
    // Styles shade raised edges with Light and Dark relative to Button. If the order flipped in
    // one appearance, raised controls would look sunken there.
    EXPECT_GT(lightness(QPalette::Light), lightness(QPalette::Button));
    EXPECT_LT(lightness(QPalette::Dark), lightness(QPalette::Button));
    // Text reads on its background.
    EXPECT_GT(std::abs(lightness(QPalette::Text) - lightness(QPalette::Base)), 0.5);
  }
}

TEST_F(ApplicationAppearanceTest, SwitchingTheSettingRepaintsStandardWidgetsInTheOtherPalette) {
  // The application style has to be a proxy wrapped around Fusion. The assertion stops the test
  // before a null pointer is used to ask for the base style.
  const auto* style = dynamic_cast<const QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name().toLower(), QStringLiteral("fusion"));
  // Both widgets exist before the setting changes, so they show that a switch reaches live widgets
  // and not just ones created later.
  QLineEdit edit;
  QScrollBar bar(Qt::Vertical);
  AppearanceSource& source = AppearanceSource::shared();
  source.setSetting(AppearanceSource::Setting::light);
  EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::light));
  EXPECT_EQ(edit.palette().color(QPalette::Base), toQColor(tokens.cardBackground, Appearance::light));

  source.setSetting(AppearanceSource::Setting::dark);
  // Lets pending events run, so that the widgets have taken up the new palette before it is read
  // from them.
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::dark));
  EXPECT_EQ(edit.palette().color(QPalette::Base), toQColor(tokens.cardBackground, Appearance::dark));
  EXPECT_EQ(bar.palette().color(QPalette::Window), toQColor(tokens.canvas, Appearance::dark));
  EXPECT_EQ(source.appearance(), Appearance::dark);
}

// Fusion outlines a check box in a shade of the window colour, which vanishes on a dark window.
TEST_F(ApplicationAppearanceTest, CheckBoxesStandOutFromTheWindowInBothAppearances) {
  AppearanceSource& source = AppearanceSource::shared();
  for (const auto setting : {AppearanceSource::Setting::light, AppearanceSource::Setting::dark}) {
    source.setSetting(setting);
    QCoreApplication::processEvents();
    const QColor window = QApplication::palette().color(QPalette::Window);
    for (const bool checked : {false, true}) {
      QCheckBox box(QStringLiteral("Saved as default"));
      box.setChecked(checked);
      // The box is never shown and has no layout, so it gets its size here; `grab` then renders it
      // at that size.
      box.resize(box.sizeHint());
      const QImage image = box.grab().toImage();
      QStyleOptionButton option;
      option.initFrom(&box);
      // Asks the same style that drew the box where its indicator lies, so the label's text cannot
      // lend its contrast to the result.
      const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
      // Keeps the highest contrast of any indicator pixel against the window. One pixel at 3.0 or
      // more is enough, so an outline passes for the unchecked box even if its inside matches the
      // window.
      double strongest = 0;
      for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
          strongest = std::max(strongest, contrastRatio(image.pixelColor(x, y), window));
        }
      }
      EXPECT_GE(strongest, 3.0) << (setting == AppearanceSource::Setting::dark ? "dark" : "light")
                                << (checked ? " checked" : " unchecked");
    }
  }
  // The loop ends on dark, and the setting is shared, so light is restored for later tests.
  source.setSetting(AppearanceSource::Setting::light);
}

TEST_F(ApplicationAppearanceTest, SystemReadsTheDesktopsPaletteNotTheOneItApplied) {
  AppearanceSource& source = AppearanceSource::shared();
  QPalette lightDesktop;
  lightDesktop.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
  QPalette darkDesktop;
  darkDesktop.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));

  // The desktop's palette arrives while the setting is dark: ours replaces it, the desktop's is kept.
  source.setSetting(AppearanceSource::Setting::dark);
  // An outside palette set under a fixed setting has two effects: it is remembered as the
  // desktop's, and the fixed palette is applied over it again.
  QApplication::setPalette(lightDesktop);
  EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::dark));

  // Our dark palette is on the application, yet "system" follows the light desktop.
  source.setSetting(AppearanceSource::Setting::system);
  EXPECT_EQ(source.appearance(), Appearance::light);
  EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::light));
  // Goes through dark a second time, so that the palette on the application is again our own when
  // system is chosen; reading that one back would give dark.
  source.setSetting(AppearanceSource::Setting::dark);
  source.setSetting(AppearanceSource::Setting::system);
  EXPECT_EQ(source.appearance(), Appearance::light);

  // A dark desktop turns "system" dark, and the palette follows.
  QSignalSpy spy(&source, &AppearanceSource::appearanceChanged);
  QApplication::setPalette(darkDesktop);
  EXPECT_EQ(source.appearance(), Appearance::dark);
  EXPECT_EQ(QApplication::palette(), applicationPalette(Appearance::dark));
  // Answering the desktop's change means setting the application palette again from within. That
  // inner change must not be taken for another desktop change, or there would be more than one
  // signal.
  EXPECT_EQ(spy.count(), 1);

  QApplication::setPalette(lightDesktop);
  EXPECT_EQ(source.appearance(), Appearance::light);
}

struct FontCase {
  std::string name;
  FontDescriptor descriptor;
  QString family;
  int pixelSize;
  QFont::Weight weight;
};

class FontTest : public testing::WidgetTestWithParam<FontCase> {};

// `QFont` reports what was asked for, whereas `QFontInfo` reports the font actually matched. The
// family check therefore fails on a machine lacking the font, even when the descriptor was
// converted correctly.
TEST_P(FontTest, PixelSizeWeightAndInstalledFamily) {
  const FontCase& c = GetParam();
  const QFont f = font(c.descriptor);
  EXPECT_EQ(f.pixelSize(), c.pixelSize);
  EXPECT_EQ(f.weight(), c.weight);
  // scripts/setup installs both families; the fallback is for machines without them.
  EXPECT_EQ(QFontInfo(f).family(), c.family);
}

// Pixel sizes are whole numbers, so 12.8 has to round to 13; truncating would give 12.
INSTANTIATE_TEST_SUITE_P(
    Fonts, FontTest,
    ::testing::Values(
        FontCase{"ui11Semibold", Typography::size11().withWeight(FontWeight::semibold), "Inter", 11, QFont::DemiBold},
        FontCase{"ui22Regular", Typography::size22(), "Inter", 22, QFont::Normal},
        FontCase{"code13", Typography::code(13), "JetBrains Mono", 13, QFont::Normal},
        FontCase{"code10Semibold", Typography::code(10).withWeight(FontWeight::semibold), "JetBrains Mono", 10, QFont::DemiBold},
        FontCase{"fractionalRounds", FontDescriptor{FontFamily::ui, 12.8, FontWeight::medium}, "Inter", 13, QFont::Medium},
        FontCase{"bold", FontDescriptor{FontFamily::ui, 15, FontWeight::bold}, "Inter", 15, QFont::Bold}),
    [](const auto& info) { return info.param.name; });

class SymbolsTest : public WidgetTest {};

TEST_F(SymbolsTest, EveryMappedNameHasAnIconCompiledIn) {
  std::set<std::string_view> names;
  for (const SymbolMapping& row : symbolTable()) {
    // `insert` returns false in `second` for a name already in the set, which is how a duplicate
    // row is caught.
    EXPECT_TRUE(names.insert(row.name).second) << "mapped twice: " << row.name;
    const QString path = symbolResourcePath(row.name);
    // Ends the test at the first missing icon, since the renderer below has nothing to load
    // without the file.
    ASSERT_TRUE(QFile::exists(path)) << row.name << " maps to " << row.icon << ", which is not in lucide-static";
    // A file can exist and still not be readable as SVG, so each icon is parsed as well.
    QSvgRenderer svg(path);
    EXPECT_TRUE(svg.isValid()) << path.toStdString();
  }
}

TEST_F(SymbolsTest, NamesTheComponentsDrawAreMapped) {
  for (std::string_view name : {"arrow.turn.down.right", "checkmark", "doc.on.doc"}) {
    EXPECT_TRUE(hasSymbol(name)) << name;
  }
  // An unknown name is reported as absent and gives an empty path instead of one to a file that
  // does not exist.
  EXPECT_FALSE(hasSymbol("no.such.symbol"));
  EXPECT_TRUE(symbolResourcePath("no.such.symbol").isEmpty());
}

TEST_F(SymbolsTest, PaintsOnlyInkInsideItsSquare) {
  // The image is twice as wide as it is high, so a symbol stretched to fill it would leave ink
  // outside the centred square, which starts at (40 − 20) / 2 = 10.
  QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    paintSymbol(p, QRectF(0, 0, 40, 20), "plus", QColor(0xD7, 0x00, 0x15));
  }
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.alpha() == 0) {
        continue;
      }
      ++inked;
      // Centred 20 × 20 square: columns 10 to 29.
      EXPECT_TRUE(x >= 10 && x < 30) << "ink outside the square at " << x;
      // Colour is compared on fully opaque pixels alone: at antialiased edges, premultiplied
      // storage rounds the channels, and the colour read back can differ slightly.
      if (pixel.alpha() == 255) {
        EXPECT_EQ(pixel.rgb(), QColor(0xD7, 0x00, 0x15).rgb());
      }
    }
  }
  // Without a minimum of ink, a symbol that drew nothing would pass, as the loop would have
  // skipped every pixel.
  EXPECT_GT(inked, 20);
}

TEST_F(SymbolsTest, SheetOfEverySymbol) {
  QWidget sheet;
  auto* grid = new QGridLayout(&sheet);
  int index = 0;
  for (const SymbolMapping& row : symbolTable()) {
    auto* icon = new QLabel;
    icon->setPixmap(symbolPixmap(row.name, 20, Qt::black, 1.0));
    // A `string_view` need not end in a null character, so its length is passed along.
    auto* caption = new QLabel(QString::fromUtf8(row.name.data(), static_cast<qsizetype>(row.name.size())));
    caption->setFont(font(Typography::size11()));
    // Three symbols to a row, each taking an icon column and a caption column: index 7 lands in
    // row 2, columns 2 and 3. Adding the labels to the grid makes them children of `sheet`, which
    // deletes them.
    grid->addWidget(icon, index / 3, (index % 3) * 2);
    grid->addWidget(caption, index / 3, (index % 3) * 2 + 1);
    ++index;
  }
  // The sheet is not shown before this, so it has to be sized to its layout before the picture is
  // taken.
  sheet.adjustSize();
  const auto path = testing::saveScreenshot(sheet, "Symbols", "all", Appearance::light);
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(path.filename(), "Symbols-all-light.png");
}

}  // namespace
}  // namespace quorvex
