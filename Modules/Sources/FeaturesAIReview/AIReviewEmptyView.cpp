/*
 * Lays out the page on which a review is set up and hands each choice back through a callback. The
 * constructor builds everything once from the inputs; a set onCancel makes the page a re-run,
 * which changes the wording and adds Cancel and Escape. The static functions turn counts and
 * omitted files into short texts, which makeWarning and makeScopeCard place in their boxes. The
 * inputs are not edited after construction, so the checkbox and the effort menu report a wish and
 * go on showing the old value. The start button's enabled state also governs its keyboard
 * shortcut.
 */
#include "FeaturesAIReview/AIReviewEmptyView.h"

#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/FillButtons.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/IconBadge.h"
#include "DesignSystemComponents/OverlayScrollers.h"
#include "DesignSystemComponents/Surfaces.h"
#include "DesignSystemComponents/Symbols.h"
#include "DesignSystemTokens/Palette.h"
#include "FeaturesAIReview/AIReviewViewParts.h"
#include "PlatformFoundation/PathText.h"
#include "ReviewRunPresentation/LiveIndicators.h"
#include "ReviewRunPresentation/RunWidgetKit.h"
#include "ReviewerSelectionPresentation/AddReviewerView.h"
#include "ReviewerSelectionPresentation/ReviewersPanelView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

namespace quorvex {
namespace {

using Reason = ReviewScopePreview::OmissionReason;

// Only exactly 1 takes the singular, so 0 gives "0 files".
std::string fileCountPhrase(std::int64_t count) {
  return count == 1 ? "1 file" : std::to_string(count) + " files";
}

// Escapes text that goes into rich text, so that a less-than sign or an ampersand in a branch name
// is shown as typed and not read as markup.
QString html(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// A box painted behind its content: a rounded rectangle of radius 8 with a fill and a 1-pixel outline.
class PaintedBox : public QWidget {
 public:
  PaintedBox(DynamicColor fill, DynamicColor stroke, QWidget* parent = nullptr)
      : QWidget(parent), fill_(std::move(fill)), stroke_(std::move(stroke)) {
    // The colours are resolved in paintEvent, so a repaint is enough to follow the appearance.
    AppearanceSource::shared().follow(this, [this](Appearance) { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(outlinePen(currentInk(stroke_), 1));
    painter.setBrush(currentInk(fill_));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  DynamicColor fill_;
  DynamicColor stroke_;
};

// The label is returned without a parent; the layout it is added to provides one. Wrapping lets a
// long text add lines where it would otherwise demand more width.
RunLabel* wrapped(const QString& text, const FontDescriptor& font, DynamicColor ink) {
  auto* label = new RunLabel(text, font, std::move(ink));
  label->setWordWrap(true);
  return label;
}

}  // namespace

// Integer division drops the remainder: 999 stays "999", 1999 becomes "1k" and 128000 becomes
// "128k". Two different counts can therefore read the same.
std::string AIReviewEmptyView::formatTokens(std::int64_t count) {
  if (count < 1000) return std::to_string(count);
  return std::to_string(count / 1000) + "k";
}

std::string AIReviewEmptyView::groupTitle(Reason reason) {
  switch (reason) {
    case Reason::userExcludedPath: return "User-excluded paths";
    case Reason::deletedFile: return "Deleted files";
    case Reason::binaryFile: return "Binary files";
    case Reason::lowValueFileType: return "Low-value file types";
    case Reason::largeFile: return "Large diffs";
    case Reason::diffBudget: return "Diff budget";
  }
  return {};
}

std::vector<AIReviewEmptyView::ScopePreviewGroup> AIReviewEmptyView::scopeGroups(const ReviewScopePreview& preview) {
  // A std::map iterates in key order, so the groups come out by the enumerators' values with no
  // sort of their own, whatever order the files arrive in.
  std::map<Reason, std::vector<std::string>> byReason;
  // The reason is dereferenced without a test, so this relies on omittedFiles() returning files
  // that carry one.
  for (const ReviewScopePreview::File& file : preview.omittedFiles()) byReason[*file.omissionReason].push_back(file.path);
  std::vector<ScopePreviewGroup> groups;
  for (auto& [reason, paths] : byReason) {
    // std::string compares bytes, which for UTF-8 is code-point order.
    std::sort(paths.begin(), paths.end());
    // The count covers the whole group while the samples stop at two; sampleLine needs both to
    // work out how many paths it leaves unnamed. The minimum below keeps a group of one path from
    // reading past its end.
    const auto count = static_cast<std::int64_t>(paths.size());
    std::vector<std::string> samples(paths.begin(), paths.begin() + std::min<std::int64_t>(count, 2));
    groups.push_back(ScopePreviewGroup{reason, groupTitle(reason), count, std::move(samples)});
  }
  return groups;
}

// With one changed file that is kept, this gives "1 file scanned", "1 file reviewable" and "0
// files omitted", joined by middle dots.
std::string AIReviewEmptyView::scopeSummary(const ReviewScopePreview& preview) {
  return fileCountPhrase(preview.fileCount()) + " scanned \u00B7 " + fileCountPhrase(preview.includedFileCount()) +
         " reviewable \u00B7 " + fileCountPhrase(preview.omittedFileCount()) + " omitted";
}

std::optional<std::string> AIReviewEmptyView::sampleLine(std::int64_t count, const std::vector<std::string>& samplePaths) {
  if (samplePaths.empty()) return std::nullopt;
  std::string line;
  for (std::size_t i = 0; i < samplePaths.size(); ++i) line += (i ? ", " : "") + visiblePath(samplePaths[i]);
  // For a count of 5 with two samples this is 3, giving " + 3 more"; for 2 with two samples it is
  // 0 and nothing is added. The subtraction is signed, so a count below the number of samples
  // turns negative instead of wrapping round to a huge value.
  const std::int64_t more = count - static_cast<std::int64_t>(samplePaths.size());
  if (more >= 1) line += " + " + std::to_string(more) + " more";
  return line;
}

AIReviewEmptyView::AIReviewEmptyView(Inputs inputs, QWidget* parent) : QWidget(parent), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("aiReviewEmptyView"));
  const Palette& palette = Palette::standard();
  // A set onCancel is the one mark of a re-run; there is no separate flag.
  const bool rerun = static_cast<bool>(inputs_.onCancel);
  const bool hasReviewers = !inputs_.selection.reviewers.empty();

  // The column scrolls where the window leaves it less height than it needs (the least window), and
  // stands centred where it has more.
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  auto* area = new QScrollArea;
  area->setObjectName(QStringLiteral("setupScroll"));
  // Lets the holder grow to the height of the scroll area, which gives the stretches above and
  // below the content something to share. Otherwise the holder would keep its own size and the
  // column would not stand centred.
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  page->addWidget(area);
  auto* holder = new QWidget;
  auto* outer = new QVBoxLayout(holder);
  outer->setContentsMargins(40, 24, 40, 24);
  outer->addStretch(1);
  auto* content = new QWidget;
  content->setMaximumWidth(520);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Centred at up to 520 wide: the column takes the width, so wrapped lines get their full height.
  auto* centred = new QHBoxLayout;
  centred->addStretch(0);
  centred->addWidget(content, 1);
  centred->addStretch(0);
  outer->addLayout(centred);
  outer->addStretch(1);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(24);

  column->addWidget(new IconBadge("sparkles", 56, 14), 0, Qt::AlignHCenter);

  auto* heading = new QVBoxLayout;
  heading->setSpacing(8);
  title_ = new RunLabel(rerun ? QStringLiteral("Re-run review") : QStringLiteral("Run an AI review"),
                        Typography::size22().withWeight(FontWeight::semibold), palette.textPrimary);
  title_->setAlignment(Qt::AlignHCenter);
  heading->addWidget(title_);
  auto* subtitle = new QLabel;
  subtitle->setObjectName(QStringLiteral("subtitle"));
  subtitle->setTextFormat(Qt::RichText);  // the branch names in it are escaped
  subtitle->setWordWrap(true);
  subtitle->setAlignment(Qt::AlignHCenter);
  subtitle->setFont(quorvex::font(Typography::size14()));
  // The colours are written into the HTML itself, so the whole text is composed again on an
  // appearance change; a repaint alone would keep the old ones. This callback is also the only
  // place where the subtitle gets its text.
  AppearanceSource::shared().follow(subtitle, [this, subtitle, palette](Appearance) {
    const QString code = QStringLiteral("<span style=\"font-family:'%1'; font-size:13px; color:%2\">")
                             .arg(quorvex::font(Typography::code(13)).family(), currentInk(palette.textPrimary).name());
    // The four values go in through a single arg call, which fills the markers in one pass, so a
    // branch name that contains "%1" is left as it is. The second value is an opening span used
    // before both branch names; its closing tags stand in the template.
    subtitle->setText(QStringLiteral("<div style=\"line-height:130%; color:%1\">Generate a review of %2%3</span> "
                                     "against %2%4</span></div>")
                          .arg(currentInk(palette.textSecondary).name(), code, html(inputs_.branchHead),
                               html(inputs_.branchBase)));
  });
  heading->addWidget(subtitle);
  column->addLayout(heading);

  auto* reviewers = new QVBoxLayout;
  reviewers->setSpacing(8);
  if (inputs_.reviewers) reviewers->addWidget(new ReviewersPanelView(*inputs_.reviewers));
  auto* controls = new QHBoxLayout;
  controls->setContentsMargins(0, 0, 0, 0);
  if (inputs_.onSetDefault) {
    default_ = new QCheckBox(inputs_.isCurrentDefault ? QStringLiteral("Saved as default")
                                                      : QStringLiteral("Save as default configuration"));
    default_->setFont(quorvex::font(Typography::size13()));
    default_->setChecked(inputs_.isCurrentDefault);
    default_->setEnabled(hasReviewers);
    // Listens to clicked, which setChecked does not emit, so putting the box back does not run
    // this handler again. The box is reset before the callback, so nothing here touches it once
    // the owner has been told.
    connect(default_, &QCheckBox::clicked, this, [this] {
      // The owner recomputes whether the selection is its default; the box shows the input until then.
      default_->setChecked(inputs_.isCurrentDefault);
      if (inputs_.onSetDefault) inputs_.onSetDefault();
    });
    controls->addWidget(default_, 0, Qt::AlignVCenter);
  }
  controls->addStretch(1);
  effort_ = new MenuTextButton;
  effort_->setObjectName(QStringLiteral("effortMenu"));
  effort_->setFont(quorvex::font(Typography::size13()));
  effort_->setText(QString::fromStdString("Reasoning: " + label(inputs_.selection.reasoningEffort)));
  AppearanceSource::shared().follow(effort_, [this, palette](Appearance) {
    QPalette colours = effort_->palette();
    colours.setColor(QPalette::ButtonText, currentInk(palette.textSecondary));
    effort_->setPalette(colours);
  });
  // The button is made the menu's parent because setMenu does not take ownership.
  auto* menu = new QMenu(effort_);
  for (ReasoningEffort effort : {ReasoningEffort::low, ReasoningEffort::medium, ReasoningEffort::high}) {
    QAction* item = menu->addAction(QString::fromStdString(label(effort)));
    if (effort == inputs_.selection.reasoningEffort) item->setIcon(symbolIcon("checkmark", currentInk(palette.textPrimary)));
    connect(item, &QAction::triggered, this, [this, effort] {
      // Edits a copy: choosing high while medium is set sends a selection with high, and the rest
      // of it unchanged, while inputs_, the button text and the checkmark stay at medium.
      ReviewerSelection edited = inputs_.selection;
      edited.reasoningEffort = effort;
      if (inputs_.onSelectionChanged) inputs_.onSelectionChanged(std::move(edited));
    });
  }
  effort_->setMenu(menu);
  controls->addWidget(effort_, 0, Qt::AlignVCenter);
  reviewers->addLayout(controls);
  if (inputs_.contextWarning) reviewers->addWidget(warning_ = makeWarning(*inputs_.contextWarning));
  column->addLayout(reviewers);

  auto* actions = new QVBoxLayout;
  actions->setSpacing(16);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  if (rerun) {
    auto* cancel = new BorderedFillButton(QStringLiteral("Cancel"));
    cancel->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
    cancel->setContentsMargins(16, 0, 16, 0);
    cancel->setFixedHeight(32);
    // Called without a test because this button exists only when onCancel is set, and inputs_ does
    // not change afterwards.
    connect(cancel, &QAbstractButton::clicked, this, [this] { inputs_.onCancel(); });
    cancel_ = cancel;
    buttons->addWidget(cancel);
  }
  // A running generation takes precedence over the re-run wording.
  auto* start = new PrimaryFillButton(inputs_.isGenerating ? QStringLiteral("Reviewing\u2026")
                                      : rerun              ? QStringLiteral("Re-run review")
                                                           : QStringLiteral("Generate review"));
  start->setObjectName(QStringLiteral("startButton"));
  start->setFont(quorvex::font(Typography::size13().withWeight(FontWeight::medium)));
  start->setFixedHeight(32);
  if (inputs_.isGenerating) {
    // The spinner sits in the leading padding, before the centred title.
    start->setContentsMargins(16 + 13 + 8, 0, 16, 0);
    auto* spinner = new LiveSpinner(start);
    // Placed by hand, not by a layout, so these numbers go with the margin and height set above:
    // 16 before the spinner, 13 for its width and 8 up to the title make the left margin of 37,
    // and (32 - 13) / 2 gives a top of 9 in whole pixels.
    spinner->setGeometry(16, (32 - 13) / 2, 13, 13);
  } else {
    start->setContentsMargins(16, 0, 16, 0);
    start->setSymbol(FillButton::Symbol{"arrow.right", 11, FontWeight::semibold, 8, FillButton::Symbol::Place::trailing});
  }
  // Needs at least one reviewer and no generation under way. generateFromKeyboard reads this state
  // back, so the rule is kept in one place for mouse and keyboard.
  start->setEnabled(!inputs_.isGenerating && hasReviewers);
  connect(start, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onGenerate) inputs_.onGenerate();
  });
  start_ = start;
  buttons->addWidget(start);
  buttons->addStretch(1);
  actions->addLayout(buttons);
  if (inputs_.scopePreview) actions->addWidget(scope_ = makeScopeCard(*inputs_.scopePreview));
  column->addLayout(actions);
  // From here the scroll area owns the holder, whose layout is complete by now.
  area->setWidget(holder);
  overlayScrollers(holder);

  generateShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_R), this);
  generateShortcut_->setContext(Qt::WindowShortcut);
  connect(generateShortcut_, &QShortcut::activated, this, [this] { generateFromKeyboard(); });
  // Escape is registered only for a re-run; on a first run there is nothing to cancel and the key
  // stays free.
  if (rerun) {
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] { cancelFromKeyboard(); });
  }
}

AIReviewEmptyView::~AIReviewEmptyView() = default;

// A shortcut does not pass through the button, so the enabled state has to be tested here. Without
// that, Ctrl+R would ask for a review with no reviewers, or for another one during a generation.
void AIReviewEmptyView::generateFromKeyboard() {
  if (start_->isEnabled() && inputs_.onGenerate) inputs_.onGenerate();
}

// The shortcut fires for the whole window, so keyBelongsElsewhere can hold it back; the Cancel
// button calls onCancel without asking.
void AIReviewEmptyView::cancelFromKeyboard() {
  if (inputs_.onCancel && !keyBelongsElsewhere()) inputs_.onCancel();
}

QWidget* AIReviewEmptyView::makeWarning(const ContextWarning& warning) {
  const Palette& palette = Palette::standard();
  auto* box = new PaintedBox(palette.warningBannerFill, palette.statusWarning.withOpacity(0.25));
  box->setObjectName(QStringLiteral("contextWarning"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 6, 8, 6);
  row->setSpacing(6);
  auto* symbol = new RunSymbol("exclamationmark.triangle.fill", 11, palette.statusWarning);
  symbol->setContentsMargins(0, 1, 0, 0);
  row->addWidget(symbol, 0, Qt::AlignTop);
  auto* lines = new QVBoxLayout;
  lines->setSpacing(2);
  lines->addWidget(wrapped(QString::fromStdString("Review may exceed " + warning.reviewerLabel + "'s context"),
                           Typography::size12().withWeight(FontWeight::semibold), palette.textPrimary));
  // A window of 128000, an estimate of 130500 and a budget of 120000 read "Model context 128k;
  // estimated prompt 130k; preflight budget 120k".
  lines->addWidget(wrapped(
      QString::fromStdString("Model context " + formatTokens(warning.contextWindowTokens) + "; estimated prompt " +
                             formatTokens(warning.estimatedPromptTokens) + "; preflight budget " +
                             formatTokens(warning.promptBudgetTokens) +
                             ". The review will stop before contacting the provider if the prompt remains over budget."),
      Typography::size12(), palette.textSecondary));
  // The stretch gives the texts all the width the symbol leaves, and they wrap within it.
  row->addLayout(lines, 1);
  return box;
}

// Returns the card without a parent; the constructor's layout takes it in. The header with the
// summary is built in either case, and the rows depend on whether files were omitted.
QWidget* AIReviewEmptyView::makeScopeCard(const ReviewScopePreview& preview) {
  const Palette& palette = Palette::standard();
  auto* card = new CardSurface(CardSurfaceStyle{8, palette.surfaceMuted, palette.border, 1});
  card->setObjectName(QStringLiteral("scopeCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(6);
  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->addWidget(new RunSymbol("list.bullet.rectangle", 11, palette.textTertiary), 0, Qt::AlignVCenter);
  header->addWidget(new RunLabel(QStringLiteral("Review scope"), Typography::size12().withWeight(FontWeight::semibold),
                                 palette.textPrimary));
  header->addStretch(1);
  // One line, cut at its end when the card is narrow (the full line is its tooltip).
  header->addWidget(new ElidedText(QString::fromStdString(scopeSummary(preview)), Typography::size12(),
                                   palette.textSecondary, Qt::ElideRight));
  column->addLayout(header);
  const std::vector<ScopePreviewGroup> groups = scopeGroups(preview);
  // No groups means no omitted files, so one sentence takes the place of the rows.
  if (groups.empty()) {
    column->addWidget(new RunLabel(QStringLiteral("All changed files are included."), Typography::size12(),
                                   palette.textSecondary));
    return card;
  }
  auto* rows = new QVBoxLayout;
  rows->setSpacing(4);
  for (const ScopePreviewGroup& group : groups) {
    auto* entry = new QVBoxLayout;
    entry->setSpacing(2);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(new RunLabel(QString::fromStdString(group.title), Typography::size12(), palette.textPrimary));
    line->addStretch(1);
    line->addWidget(new RunLabel(QString::number(group.count), Typography::size12(),
                                 palette.textSecondary));
    entry->addLayout(line);
    // Cut in the middle, so that on a narrow card both the first path and the "+ 3 more" at the
    // end stay readable.
    if (auto sample = sampleLine(group.count, group.samplePaths)) {
      entry->addWidget(new ElidedText(QString::fromStdString(*sample), Typography::size11(), palette.textTertiary,
                                      Qt::ElideMiddle));
    }
    rows->addLayout(entry);
  }
  column->addLayout(rows);
  return card;
}

QString AIReviewEmptyView::titleText() const { return title_->text(); }

QStringList AIReviewEmptyView::texts() const {
  QStringList out;
  for (QWidget* widget : findChildren<QWidget*>()) {
    // Asks whether the widget would be visible if this view were shown, so the result does not
    // depend on the view being on screen, and explicitly hidden widgets are left out.
    if (!widget->isVisibleTo(this)) continue;
    // For the subtitle this is its HTML source, tags included, not the words as they appear.
    if (auto* label = qobject_cast<QLabel*>(widget)) out << label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) out << button->text();
    // dynamic_cast works on any polymorphic class, whereas qobject_cast requires the class to
    // declare Q_OBJECT.
    if (auto* elided = dynamic_cast<ElidedText*>(widget)) out << elided->text();
  }
  return out;
}

}  // namespace quorvex
