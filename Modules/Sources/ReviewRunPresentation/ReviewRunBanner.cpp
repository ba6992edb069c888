#include "ReviewRunPresentation/ReviewRunBanner.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/AvatarStack.h"
#include "DesignSystemComponents/BrandAvatar.h"
#include "DesignSystemComponents/Colors.h"
#include "DesignSystemComponents/CopyButton.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/IconTag.h"
#include "DesignSystemTokens/Palette.h"
#include "ReviewRunPresentation/ActionsWrapLayout.h"
#include "ReviewRunPresentation/ChipGridLayout.h"
#include "ReviewRunPresentation/ReviewerChip.h"
#include "ReviewRunPresentation/RunBannerRules.h"
#include "ReviewRunPresentation/RunWidgetKit.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvex {

namespace {

const Palette& bannerTokens() { return Palette::standard(); }

// A capsule filled in one colour behind its children (or its own text).
class Capsule : public QWidget {
 public:
  explicit Capsule(DynamicColor fill, QWidget* parent = nullptr) : QWidget(parent), fill_(fill) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF bounds(rect());
    path.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(path, toQColor(fill_, AppearanceSource::shared().appearance()));
  }

 private:
  DynamicColor fill_;
};

// A bordered fill button whose label is a symbol and a text.
QAbstractButton* actionButton(const char* symbol, const QString& text, int padding) {
  auto* button = new BorderedFillButton(QString());
  button->setFixedHeight(26);
  auto* layout = new QHBoxLayout(button);
  layout->setContentsMargins(padding, 0, padding, 0);
  layout->setSpacing(6);
  auto* icon = new RunSymbol(symbol, 11, bannerTokens().textPrimary, FontWeight::semibold);
  auto* label = new RunLabel(text, Typography::size12().withWeight(FontWeight::medium), bannerTokens().textPrimary);
  icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(icon);
  layout->addWidget(label);
  button->setAccessibleName(text);
  button->setMinimumWidth(layout->sizeHint().width());
  button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return button;
}

bool takesEscapeItself(QWidget* focus) {
  if (!focus) return false;
  return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus) ||
         qobject_cast<QAbstractSpinBox*>(focus) || (qobject_cast<QComboBox*>(focus) && static_cast<QComboBox*>(focus)->isEditable());
}

}  // namespace

ReviewRunBannerInputs reviewRunBannerInputs(const std::vector<Reviewer>& roster,
                                            const std::vector<ProviderDescriptor>& catalog, ReviewMode mode,
                                            std::optional<ReviewSummary> summary,
                                            std::optional<ReviewRunDisplayState> running,
                                            std::vector<ReviewerOutcome> reviewerOutcomes,
                                            std::map<std::string, std::int64_t> findingCountsByReviewer,
                                            CopiedReviewText reviewText, std::function<void()> onRerun,
                                            std::span<const AgentName> agentNames) {
  return ReviewRunBannerInputs{reviewerSlots(roster, catalog, agentNames), mode, std::move(summary), std::move(running),
                               std::move(reviewerOutcomes), std::move(findingCountsByReviewer), std::move(reviewText),
                               std::move(onRerun)};
}

ReviewRunBanner::ReviewRunBanner(ReviewRunBannerInputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), root_(new QVBoxLayout(this)), clock_(new QTimer(this)),
      escape_(new QShortcut(QKeySequence(Qt::Key_Escape), this)) {
  root_->setContentsMargins(0, 0, 0, 0);
  escape_->setContext(Qt::WindowShortcut);
  connect(escape_, &QShortcut::activated, this, [this] { cancelFromKeyboard(); });
  connect(clock_, &QTimer::timeout, this, [this] { tick(); });
  rebuild();
}

ReviewRunBanner::~ReviewRunBanner() = default;

namespace {

// The pieces a banner is built of: while they stay the same, new inputs only change texts and chips.
struct BannerPieces {
  std::vector<ReviewerSlot> reviewerSlots;
  ReviewMode mode = ReviewMode::sequential;
  bool running = false;
  bool cancellable = false;
  bool summary = false;
  bool modelCapsule = false;
  bool failureBadge = false;
  // The copy button reads the text as it copies.
  bool copyable = false;
  friend bool operator==(const BannerPieces&, const BannerPieces&) = default;
};

BannerPieces pieces(const ReviewRunBannerInputs& inputs) {
  const bool running = inputs.running.has_value();
  return BannerPieces{inputs.reviewerSlots,
                      inputs.mode,
                      running,
                      running && static_cast<bool>(inputs.running->onCancel),
                      inputs.summary.has_value(),
                      running || inputs.summary.has_value(),
                      failedCount(inputs.reviewerOutcomes, running) >= 1,
                      !running && !inputs.reviewText.isEmpty()};
}

std::optional<std::string> capsuleModel(const ReviewRunBannerInputs& inputs) {
  if (inputs.running) return inputs.running->model;
  if (inputs.summary) return inputs.summary->model;
  return std::nullopt;
}

}  // namespace

void ReviewRunBanner::setInputs(ReviewRunBannerInputs inputs) {
  const bool samePieces = pieces(inputs) == pieces(inputs_);
  inputs_ = std::move(inputs);
  if (!samePieces) return rebuild();
  updateInPlace();
}

std::vector<ReviewerChipInput> ReviewRunBanner::chipInputs() const {
  std::vector<ReviewerChipInput> made;
  const bool running = inputs_.running.has_value();
  const bool parallelRun = running && inputs_.mode == ReviewMode::parallel;
  for (const ReviewerSlot& slot : inputs_.reviewerSlots) {
    const std::string id = slot.reviewer.id().rawValue;
    std::optional<ReviewActivityPhase> phase;
    if (parallelRun) {
      // A reviewer of a parallel run with no activity yet waits for its first event.
      phase = ReviewActivityPhase::queued;
      for (const auto& entry : inputs_.running->reviewerActivity)
        if (entry.reviewer.rawValue == id) phase = entry.phase;
    }
    std::optional<std::int64_t> findings;
    if (auto found = inputs_.findingCountsByReviewer.find(id); found != inputs_.findingCountsByReviewer.end())
      findings = found->second;
    made.push_back(ReviewerChipInput{slot, running ? inputs_.running->currentReviewerIndex : std::nullopt,
                                     outcomeForOrdinal(inputs_.reviewerOutcomes, running, slot.ordinal), findings,
                                     phase});
  }
  return made;
}

void ReviewRunBanner::updateInPlace() {
  const bool running = inputs_.running.has_value();
  if (title_) title_->setText(qs(bannerTitle(inputs_.reviewerSlots.size(), inputs_.reviewerOutcomes, running)));
  if (badge_) badge_->setText(qs(failureBadgeText(failedCount(inputs_.reviewerOutcomes, running))));
  if (model_) {
    if (const auto model = capsuleModel(inputs_)) model_->setText(qs(*model));
  }
  tick();
  if (!grid_) return;
  // Only a chip whose reviewer changed is replaced; it fades from how it looked.
  const std::vector<ReviewerChipInput> made = chipInputs();
  for (std::size_t i = 0; i < chips_.size() && i < made.size(); ++i) {
    if (chips_[i]->input() == made[i]) continue;
    ReviewerChip* old = chips_[i];
    auto* chip = new ReviewerChip(made[i]);
    chip->fadeFrom(old->currentOpacity());
    grid_->replace(old, chip);
    chips_[i] = chip;
    delete old;
    chip->show();
  }
}

QString ReviewRunBanner::titleText() const { return title_ ? title_->text() : QString(); }
QString ReviewRunBanner::badgeText() const { return badge_ ? badge_->text() : QString(); }
QString ReviewRunBanner::timeText() const { return time_ ? time_->text() : QString(); }
QString ReviewRunBanner::modelText() const { return model_ ? model_->text() : QString(); }
QString ReviewRunBanner::modeText() const { return modeText_; }
bool ReviewRunBanner::actionsWrapped() const { return line_ != nullptr && line_->isWrapped(); }
bool ReviewRunBanner::timeWrapped() const { return timeLine_ != nullptr && timeLine_->isWrapped(); }
std::vector<std::size_t> ReviewRunBanner::chipRowCounts() const {
  return grid_ ? grid_->rows() : std::vector<std::size_t>{};
}

void ReviewRunBanner::tick() {
  if (!time_) return;
  if (inputs_.running) {
    time_->setText(qs(elapsedText(inputs_.running->startedAt, now_())));
  } else if (inputs_.summary) {
    time_->setText(qs(summaryMeta(*inputs_.summary, now_())));
  }
}

void ReviewRunBanner::setClock(std::function<Timestamp()> clock) {
  now_ = std::move(clock);
  tick();
}

void ReviewRunBanner::cancelFromKeyboard() {
  if (!cancel_ || !inputs_.running || !inputs_.running->onCancel) return;
  // A popup, menu or dialog has the keyboard first; so does a text field, whose Escape is its own.
  if (QApplication::activePopupWidget() || QApplication::activeModalWidget()) return;
  if (takesEscapeItself(QApplication::focusWidget())) return;
  inputs_.running->onCancel();
}

QWidget* ReviewRunBanner::timeLine() {
  // In a panel's header the one text that gives up room when the banner is narrow: cut at its end,
  // whole in the tooltip.
  time_ = new ElidedText(QString(), Typography::code(12), bannerTokens().textTertiary, Qt::ElideRight);
  clock_->stop();
  if (inputs_.running) {
    clock_->start(1000);
  } else if (inputs_.summary) {
    clock_->start(30000);
  }
  tick();
  time_->setVisible(inputs_.running || inputs_.summary);
  return time_;
}

QWidget* ReviewRunBanner::timeDot(bool afterIdentity) {
  // The dot only ever stands between what precedes it and a time line: without either it would be
  // left on its own. Hidden before it has a parent; shown with it otherwise.
  auto* dot = new SeparatorDot;
  if (!afterIdentity || !(inputs_.running || inputs_.summary)) dot->setVisible(false);
  return dot;
}

QWidget* ReviewRunBanner::actions() {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  if (!inputs_.running && !inputs_.reviewText.isEmpty()) {
    // Made as it is copied, from the inputs of that moment.
    copy_ = new CopyButton(CopyButton::Style::labeled(QStringLiteral("Copy as Markdown")),
                           QStringLiteral("Copy this review as Markdown"), [this] { return inputs_.reviewText.text(); });
    layout->addWidget(copy_);
  }
  if (!inputs_.running && inputs_.summary) {
    rerun_ = actionButton("arrow.clockwise", QStringLiteral("Re-run"), 10);
    connect(rerun_, &QAbstractButton::clicked, this, [this] {
      if (inputs_.onRerun) inputs_.onRerun();
    });
    layout->addWidget(rerun_);
  } else if (inputs_.running && inputs_.running->onCancel) {
    cancel_ = actionButton("xmark", QStringLiteral("Cancel"), 12);
    connect(cancel_, &QAbstractButton::clicked, this, [this] {
      if (inputs_.running && inputs_.running->onCancel) inputs_.running->onCancel();
    });
    layout->addWidget(cancel_);
  }
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return box;
}

void ReviewRunBanner::rebuild() {
  // A reviewer whose chip changes state fades from how it looked.
  std::map<std::string, double> previousOpacity;
  for (const auto* chip : chips_) previousOpacity[chip->identity()] = chip->currentOpacity();
  ++builds_;
  delete content_;
  grid_ = nullptr;
  title_ = badge_ = model_ = nullptr;
  time_ = nullptr;
  line_ = timeLine_ = nullptr;
  cancel_ = rerun_ = copy_ = nullptr;
  chips_.clear();
  modeText_.clear();
  content_ = new QWidget;
  root_->addWidget(content_);
  const auto& made = inputs_.reviewerSlots;
  const bool running = inputs_.running.has_value();

  if (made.size() <= 1) {
    // Identity, dot and time; the actions follow on the same line while they fit, else below. The
    // time is never cut: where it does not fit whole beside the identity it takes a line of its own
    // under the names.
    auto* line = new ActionsWrapLayout(12 + 8 + 12, 12, content_);
    line->setContentsMargins(28, 16, 28, 16);
    auto* lead = new QWidget;
    auto* identityAndTime = new ActionsWrapLayout(12, 4, lead);
    identityAndTime->setContentsMargins(0, 0, 0, 0);
    identityAndTime->setPacked(true);
    auto* identity = new QWidget;
    auto* row = new QHBoxLayout(identity);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (made.size() == 1) {
      const auto& slot = made.front();
      auto* avatar = new BrandAvatar(slot.tint, slot.glyph, BrandAvatar::Size::xl());
      row->addWidget(avatar);
      auto* names = new QVBoxLayout;
      names->setSpacing(3);
      auto* top = new QHBoxLayout;
      top->setSpacing(6);
      // The names give up room before the gateway tag, which is never cut.
      top->addWidget(new ElidedText(qs(slot.makerName), Typography::size13().withWeight(FontWeight::semibold),
                                    bannerTokens().textPrimary, Qt::ElideRight));
      if (const auto tag = shownGatewayTag(slot)) top->addWidget(new GatewayTag(qs(*tag)));
      top->addStretch(1);
      names->addLayout(top);
      names->addWidget(new ElidedText(qs(slot.modelSlug), Typography::code(11), bannerTokens().textTertiary, Qt::ElideMiddle));
      row->addLayout(names);
      identityAndTime->setWrappedAlignment(Qt::AlignLeading, avatar->sizeHint().width() + row->spacing());
    } else {
      if (const std::optional<std::string> model = capsuleModel(inputs_)) {
        auto* capsule = new Capsule(bannerTokens().tint);
        auto* inner = new QHBoxLayout(capsule);
        inner->setContentsMargins(10, 4, 10, 4);
        inner->setSpacing(6);
        const DynamicColor white = DynamicColor::dynamic(0xFFFFFF, 0xFFFFFF);
        inner->addWidget(new RunSymbol("sparkles", 11, white));
        model_ = new RunLabel(qs(*model), Typography::size12().withWeight(FontWeight::medium), white);
        inner->addWidget(model_);
        row->addWidget(capsule);
        // With the time below, the line is wider than the capsule: it stays at the start.
        row->addStretch(1);
      }
      identityAndTime->setWrappedAlignment(Qt::AlignLeading);
    }
    identityAndTime->addWidget(identity);
    identityAndTime->addWidget(timeLine());
    // The dot stands between an identity and a time: with either missing it would stand alone.
    if ((made.size() == 1 || model_ != nullptr) && (inputs_.running || inputs_.summary))
      identityAndTime->setSeparator(new SeparatorDot);
    line->addWidget(lead);
    line->addWidget(actions());
    line_ = line;
    timeLine_ = identityAndTime;
  } else {
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(28, 16, 28, 18);
    column->setSpacing(12);
    auto* header = new ActionsWrapLayout(16 + 8 + 16, 12);
    // The reviewers' count and the run's mode and time share a line while they fit, else the mode and
    // the time take a line of their own below, so the header fits however narrow the banner is.
    auto* leadBox = new QWidget;
    auto* lead = new ActionsWrapLayout(8, 6, leadBox);
    lead->setContentsMargins(0, 0, 0, 0);
    lead->setPacked(true);
    lead->setWrappedAlignment(Qt::AlignLeading);
    lead->setActionsYield(true);
    auto* identityBox = new QWidget;
    auto* identity = new QHBoxLayout(identityBox);
    identity->setContentsMargins(0, 0, 0, 0);
    identity->setSpacing(8);
    auto* stack = new AvatarStack(24);
    for (std::size_t i = 0; i < std::min<std::size_t>(3, made.size()); ++i)
      stack->addAvatar(new BrandAvatar(made[i].tint, made[i].glyph, BrandAvatar::Size::m()));
    identity->addWidget(stack);
    title_ = new RunLabel(qs(bannerTitle(made.size(), inputs_.reviewerOutcomes, running)),
                          Typography::size13().withWeight(FontWeight::semibold), bannerTokens().textPrimary);
    identity->addWidget(title_);
    const std::int64_t failed = failedCount(inputs_.reviewerOutcomes, running);
    if (failed >= 1) {
      auto* capsule = new Capsule(bannerTokens().danger.withOpacity(0.12));
      auto* inner = new QHBoxLayout(capsule);
      inner->setContentsMargins(6, 1, 6, 1);
      badge_ = new RunLabel(qs(failureBadgeText(failed)), Typography::size12().withWeight(FontWeight::semibold), bannerTokens().danger);
      inner->addWidget(badge_);
      identity->addWidget(capsule);
    }
    auto* metaBox = new QWidget;
    auto* meta = new QHBoxLayout(metaBox);
    meta->setContentsMargins(0, 0, 0, 0);
    meta->setSpacing(8);
    const bool parallel = inputs_.mode == ReviewMode::parallel;
    modeText_ = parallel ? QStringLiteral("Parallel") : QStringLiteral("Sequential");
    meta->addWidget(new IconTag(parallel ? "equal" : "arrow.left.arrow.right", modeText_, std::nullopt));
    meta->addWidget(timeDot(true));
    meta->addWidget(timeLine(), 1);
    lead->addWidget(identityBox);
    lead->addWidget(metaBox);
    header->addWidget(leadBox);
    header->addWidget(actions());
    column->addLayout(header);
    line_ = header;

    auto* grid = new ChipGridLayout(8);
    grid_ = grid;
    for (const ReviewerChipInput& input : chipInputs()) {
      auto* chip = new ReviewerChip(input);
      if (auto before = previousOpacity.find(chip->identity()); before != previousOpacity.end()) chip->fadeFrom(before->second);
      chips_.push_back(chip);
      grid->addWidget(chip);
    }
    column->addLayout(grid);
  }
  escape_->setEnabled(cancel_ != nullptr);
  // Shown now that the old content is gone: added to a shown layout it would appear a turn later.
  content_->show();
}

}  // namespace quorvex
