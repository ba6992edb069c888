/*
 * Lays out the support logs card once and then redraws it from the model's state. The buttons call
 * the model, and its `changed` signal leads back to `refresh`, which sets texts, icons and
 * visibility for the current state. An exported file's path is kept in full in `exportedText_` and
 * shortened in the middle to fit the label. Shortening happens both in `refresh` and in the event
 * filter, because the label's width can change after `refresh` has run.
 */
#include "FeaturesSettings/DiagnosticsSettingsView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemComponents/Symbols.h"
#include "FeaturesSettings/SettingsWidgets.h"
#include "PlatformFoundation/AppPaths.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvex {

DiagnosticsSettingsView::DiagnosticsSettingsView(DiagnosticsSettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  QVBoxLayout* card = nullptr;
  column->addWidget(groupedCard(card, 12, 8, this));
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  auto* titles = new QVBoxLayout();
  titles->setSpacing(4);
  titles->addWidget(styledLabel("Support Logs", Typography::settings15().withWeight(FontWeight::semibold),
                                &Palette::textPrimary, this));
  auto* subtitle = styledLabel("Exports Quorvex logs and local agent command diagnostics.", Typography::settings13(),
                               &Palette::textSecondary, this);
  subtitle->setWordWrap(true);
  titles->addWidget(subtitle);
  header->addLayout(titles, 1);
  export_ = new QPushButton(this);
  header->addWidget(export_);
  card->addLayout(header);

  auto* statusRow = new QHBoxLayout();
  statusRow->setSpacing(6);
  progress_ = new QProgressBar(this);
  // An empty range makes Qt show a busy indicator, as the export reports no percentage.
  progress_->setRange(0, 0);
  progress_->setFixedSize(60, 8);
  progress_->setTextVisible(false);
  statusRow->addWidget(progress_);
  status_ = styledLabel("", Typography::settings13(), &Palette::textSecondary, this);
  // Error texts and paths are shown literally; with automatic detection, Qt could read markup in
  // them as rich text.
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The label's own width hint is ignored, so a long path cannot widen the pane; the stretch below
  // gives the label what the row has left.
  status_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  statusRow->addWidget(status_, 1);
  status_->installEventFilter(this);
  card->addLayout(statusRow);
  reveal_ = new QPushButton("Show in File Manager", this);
  AppearanceSource::shared().follow(reveal_, [this](Appearance appearance) {
    reveal_->setIcon(symbolIcon("folder", toQColor(Palette::standard().textPrimary, appearance)));
  });
  card->addWidget(reveal_, 0, Qt::AlignLeft);
  column->addStretch(1);

  connect(export_, &QPushButton::clicked, this, [this] { model_.exportLogs(); });
  connect(reveal_, &QPushButton::clicked, this, [this] { model_.revealExport(); });
  connect(&model_, &DiagnosticsSettingsModel::changed, this, &DiagnosticsSettingsView::refresh);
  // The export button's icon depends on both the state and the appearance, so it is tinted in
  // `refresh` and not by a follower of its own as for `reveal_`.
  AppearanceSource::shared().follow(this, [this](Appearance) { refresh(); });
}

void DiagnosticsSettingsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  refresh();
}

bool DiagnosticsSettingsView::eventFilter(QObject* watched, QEvent* event) {
  // The file's line is shortened to the width the label has now, not the one it had before the row
  // was laid out again (with the progress bar gone, say).
  if (watched == status_ && event->type() == QEvent::Resize && !exportedText_.isEmpty()) {
    status_->setText(
        status_->fontMetrics().elidedText(exportedText_, Qt::ElideMiddle, std::max(120, status_->width())));
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

/// The file's path, the home folder written "~".
QString diagnosticsShownPath(const std::filesystem::path& file) {
  const QString path = QString::fromStdString(file.string());
  const QString home = QString::fromStdString(homeDirectory().string());
  if (!home.isEmpty() && home != QStringLiteral("/") && path.startsWith(home + QLatin1Char('/'))) {
    // `home` has no trailing slash here, so the rest still begins with the separator.
    return QStringLiteral("~") + path.mid(home.size());
  }
  return path;
}

}  // namespace

void DiagnosticsSettingsView::refresh() {
  const auto& state = model_.state();
  using Kind = DiagnosticsExportState::Kind;
  const bool exporting = state.kind == Kind::exporting;
  export_->setText(exporting ? "Exporting" : "Export Logs");
  export_->setEnabled(!exporting);
  const Appearance appearance = AppearanceSource::shared().appearance();
  export_->setIcon(symbolIcon(exporting ? "hourglass" : "square.and.arrow.up",
                              toQColor(Palette::standard().textPrimary, appearance)));
  progress_->setVisible(exporting);
  // The exported line is elided to a single row; the other texts may be longer than the label and
  // wrap instead.
  status_->setWordWrap(state.kind != Kind::exported);
  tintText(status_, state.kind == Kind::failed ? &Palette::danger : &Palette::textSecondary);
  // Cleared before any new text is set, so that a resize in another state cannot bring the old
  // path back through the event filter.
  exportedText_.clear();
  switch (state.kind) {
    case Kind::idle:
      status_->setText("The export may include local file paths and agent CLI stderr.");
      break;
    case Kind::exporting:
      status_->setText("Collecting logs\u2026");
      break;
    case Kind::failed:
      status_->setText(qstr(state.message));
      break;
    case Kind::exported: {
      exportedText_ = "Exported to " + diagnosticsShownPath(state.file);
      // The tooltip carries the whole line, since the label may show it shortened.
      setPlainToolTip(*status_, exportedText_);
      // At least 120 pixels are assumed, so a label not laid out yet, say 30 wide, still gets a
      // readable text; the filter elides again once the width changes.
      status_->setText(
          status_->fontMetrics().elidedText(exportedText_, Qt::ElideMiddle, std::max(120, status_->width())));
      break;
    }
  }
  reveal_->setVisible(state.kind == Kind::exported);
}

}  // namespace quorvex
