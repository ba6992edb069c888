/*
 * Builds a dialog for entering a provider and hands the result to a callback. The constructor lays
 * out the widgets and wires them; after that, refresh() derives the placeholder, the state of Add
 * and the warning from the current fields and hosting choice. Edits to a field reach it through
 * textChanged, a new hosting choice through setHosting(), which may also rewrite the URL. submit()
 * reads the fields again and passes a draft to onAdd_. The rules for URLs, warnings and whether a
 * provider can be added sit in free functions that take plain strings.
 */
#include "FeaturesSettings/AddProviderSheet.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesSettings/SegmentedPicker.h"
#include "FeaturesSettings/SettingsWidgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvex {

namespace {

// The rounded globe tile in the sheet's header. It reads its colours from the shared appearance
// while painting, so a change of appearance needs no more than a repaint.
class Tile : public QWidget {
 public:
  explicit Tile(QWidget* parent) : QWidget(parent) {
    setFixedSize(42, 42);
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto appearance = AppearanceSource::shared().appearance();
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(Palette::standard().runningIndicator, appearance));
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
    const double side = symbolSide(16);
    // Centres the symbol by halving the space left over: with a side of 16 in the 42-pixel tile it
    // would start at 13.
    paintSymbol(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), "globe",
                toQColor(Palette::standard().selectionInk, appearance), FontWeight::semibold);
  }
};

}  // namespace

AddProviderSheet::AddProviderSheet(std::function<void(const AddProviderDraft&)> onAdd, QWidget* parent)
    : QDialog(parent), onAdd_(std::move(onAdd)) {
  setWindowTitle("Add a Model Provider");
  setWindowModality(Qt::WindowModal);
  // With the width fixed, the adjustSize() in refresh() can change only the height.
  setFixedWidth(620);
  auto* outer = new QVBoxLayout(this);
  // The outer layout has no margins so that the divider can run from edge to edge; the content
  // above it and the button bar below set their own.
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* content = new QVBoxLayout();
  content->setContentsMargins(24, 24, 24, 16);
  content->setSpacing(24);
  outer->addLayout(content);

  auto* header = new GroupedSurface(GroupedSurfaceStyle{14, std::nullopt}, Palette::standard(), this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  headerRow->setSpacing(12);
  headerRow->addWidget(new Tile(header));
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  titles->addWidget(styledLabel("Add a Model Provider", Typography::size22().withWeight(FontWeight::semibold),
                                &Palette::textPrimary, header));
  titles->addWidget(styledLabel("Enter the information for the provider.", Typography::size14(), &Palette::textSecondary, header));
  headerRow->addLayout(titles, 1);
  content->addWidget(header);

  QStringList hostingTitles;
  // Segments are added in the order of kAllProviderHostings, while the code converts between
  // segment index and ProviderHosting by a plain cast. The array must therefore list the values in
  // enum order starting at 0, or a click would select another hosting.
  for (const auto hosting : kAllProviderHostings) hostingTitles << qstr(std::string(hostingTitle(hosting)));
  hostingPicker_ = new SegmentedPicker(hostingTitles, this);
  hostingPicker_->setAccessibleName("Hosting");
  hostingPicker_->setCurrentIndex(static_cast<int>(ProviderHosting::internet));
  connect(hostingPicker_, &SegmentedPicker::chosen, this, [this](int index) { setHosting(static_cast<ProviderHosting>(index)); });
  content->addWidget(hostingPicker_);

  auto* form = new QFormLayout();
  form->setHorizontalSpacing(16);
  form->setVerticalSpacing(10);
  url_ = new QLineEdit(this);
  url_->setAccessibleName("URL");
  key_ = new QLineEdit(this);
  // Masks only what is displayed; text() still returns the real key, which refresh() and submit()
  // read.
  key_->setEchoMode(QLineEdit::Password);
  key_->setPlaceholderText("Optional");
  key_->setAccessibleName("API Key");
  name_ = new QLineEdit(this);
  name_->setPlaceholderText("My Account");
  name_->setAccessibleName("Provider Name");
  form->addRow(styledLabel("URL", Typography::settings13(), &Palette::textPrimary, this), url_);
  form->addRow(styledLabel("API Key", Typography::settings13(), &Palette::textPrimary, this), key_);
  form->addRow(styledLabel("Provider Name", Typography::settings13(), &Palette::textPrimary, this), name_);
  content->addLayout(form);
  warning_ = styledLabel("", Typography::settings13(), &Palette::danger, this);
  // Wrapping lets a long warning grow downwards within the fixed width.
  warning_->setWordWrap(true);
  warning_->setVisible(false);
  content->addWidget(warning_);

  outer->addWidget(settingsDivider(0, this));
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(24, 16, 24, 16);
  bar->setSpacing(12);
  auto* help = new QToolButton(this);
  help->setAutoRaise(true);
  help->setToolTip("Provider settings help");
  help->setAccessibleName("Provider settings help");
  help->setIconSize(QSize(18, 18));
  // The icon is a picture made in one colour, so it is made anew for each appearance instead of
  // being recoloured.
  AppearanceSource::shared().follow(help, [help](Appearance appearance) {
    help->setIcon(symbolIcon("questionmark.circle.fill", toQColor(Palette::standard().textQuaternary, appearance)));
  });
  bar->addWidget(help);
  bar->addStretch(1);
  cancel_ = new QPushButton("Cancel", this);
  // Push buttons in a dialog are auto-default unless told otherwise, and one that has the focus
  // takes over as default. Turning this off keeps Return from triggering Cancel.
  cancel_->setAutoDefault(false);
  add_ = new QPushButton("Add", this);
  add_->setDefault(true);
  bar->addWidget(cancel_);
  bar->addWidget(add_);
  outer->addLayout(bar);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(add_, &QPushButton::clicked, this, &AddProviderSheet::submit);
  // Return reaches "Add" as the dialog's default button, which acts only while enabled.
  for (auto* field : {url_, key_, name_}) connect(field, &QLineEdit::textChanged, this, &AddProviderSheet::refresh);
  // Sets the initial state, since no textChanged has fired yet. It must come after the fields, the
  // warning label and the Add button have been created, because refresh() uses them all.
  refresh();
}

QAbstractButton* AddProviderSheet::hostingButton(ProviderHosting hosting) const {
  // Relies on the same match of enum value and segment index as the picker's setup.
  return hostingPicker_->segment(static_cast<int>(hosting));
}

void AddProviderSheet::setHosting(ProviderHosting hosting) {
  // Choosing the current hosting again changes nothing, so the URL is not run through the rewrite
  // a second time.
  if (hosting == hosting_) return;
  // Stored before the URL is touched: setText() below fires textChanged, which runs refresh() at
  // once, and that must already see the new hosting.
  hosting_ = hosting;
  hostingPicker_->setCurrentIndex(static_cast<int>(hosting));
  const std::string url = baseURLAfterHostingChange(sstr(url_->text()), hosting);
  // Skipped when the text would stay the same, since setText() would still move the cursor and
  // drop the undo history.
  if (qstr(url) != url_->text()) url_->setText(qstr(url));
  // Needed even though setText() triggers a refresh: when the URL stays as it was no signal fires,
  // yet the placeholder depends on the hosting.
  refresh();
}

void AddProviderSheet::refresh() {
  url_->setPlaceholderText(qstr(std::string(baseURLPlaceholder(hosting_))));
  add_->setEnabled(canAddProvider(sstr(name_->text()), sstr(url_->text())));
  const auto warning = plainHttpKeyWarning(sstr(url_->text()), sstr(key_->text()));
  warning_->setText(warning ? qstr(*warning) : QString());
  // A hidden label takes no room in the layout, so the sheet is resized right after to grow or
  // shrink with the warning.
  warning_->setVisible(warning.has_value());
  adjustSize();
}

void AddProviderSheet::submit() {
  // A disabled button sends no clicks, but this also stops a direct call while the name and URL do
  // not pass canAddProvider().
  if (!add_->isEnabled()) return;
  // Passes the draft on without accepting or closing the dialog here. onAdd_ must hold a function,
  // as calling an empty std::function throws.
  onAdd_(submittedDraft(sstr(name_->text()), sstr(url_->text()), sstr(key_->text())));
}

}  // namespace quorvex
