/*
 * Switches one repository's column between its overview page and one detail screen, as the
 * window's path dictates. Clicks do not change pages here: the overview and the model's callback
 * hand routes to the window, and sync() then reads the path back and shows the page for its last
 * route. sync() runs on every change of the window or of the repository's model, so it has to
 * tolerate calls that alter nothing. Going from one route to another passes through
 * closeDetailScreen(), so at most one detail screen is current.
 */
#include "App/Windows/RepoNavigationHostView.h"

#include "App/Composition/AppDependencies.h"
#include "App/Windows/RootNavigationModel.h"
#include "App/Windows/WindowChrome.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemComponents/PlainText.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesRepos/RepoOverviewView.h"
#include "RepoDetailScreen/RepoDetailView.h"
#include "RepoDetailScreen/RepoPathControl.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvex {
namespace {

/// The line between the overview and its path bar.
class HostDivider : public QWidget {
 public:
  explicit HostDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ink(Palette::standard().border));
  }
};

// The appearance callback keeps a reference to `color`, so the colour must outlive the label; a
// temporary would dangle.
QLabel* pageLabel(const QString& text, const FontDescriptor& font, const DynamicColor& color, QWidget* parent) {
  auto* label = plainLabel(text, parent);
  label->setFont(quorvex::font(font));
  AppearanceSource::shared().follow(label, [label, &color](Appearance) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink(color));
    label->setPalette(p);
  });
  return label;
}

}  // namespace

std::string routeTitle(const RepoRoute& route) {
  if (const auto* branch = route.branchAgainstBasePayload()) return branch->branch + " \u2190 " + branch->base;
  if (const auto* commit = std::get_if<RepoRoute::Commit>(&route.value)) {
    // A sha of "abc1234def" with the subject "Fix crash" gives "Commit abc1234 — Fix crash"; an
    // empty subject drops the dash too.
    return "Commit " + commit->sha.substr(0, 7) + (commit->subject.empty() ? "" : " \u2014 " + commit->subject);
  }
  return "Working Tree";
}

RepoNavigationHostView::RepoNavigationHostView(const Repo& repo, AppDependencies& dependencies,
                                               RootNavigationModel& window, MainQueue& mainQueue,
                                               DetailScreenFactory detailFactory, QWidget* parent)
    : QWidget(parent),
      dependencies_(dependencies),
      window_(window),
      mainQueue_(mainQueue),
      detailFactory_(std::move(detailFactory)) {
  model_ = std::make_unique<RepoNavigationModel>(repo, dependencies.bookmarks, dependencies.git, *dependencies.settings,
                                                 mainQueue, [this](std::vector<RepoRoute> path) {
                                                   window_.setPath(std::move(path));
                                                 });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  stack_ = new QStackedWidget(this);
  layout->addWidget(stack_);

  root_ = new QWidget(stack_);
  auto* rootLayout = new QVBoxLayout(root_);
  rootLayout->setContentsMargins(0, 0, 0, 0);
  rootLayout->setSpacing(0);
  overview_ = new RepoOverviewView(repo, *dependencies.bookmarks, *dependencies.git, *dependencies.repoOverviewCache,
                                   mainQueue, [this](const RepoRoute& route) { window_.openRoute(route); }, [] { return now(); },
                                   root_);
  rootLayout->addWidget(overview_, 1);
  rootLayout->addWidget(new HostDivider(root_));
  // One crumb without a selection: the overview is where every selection would lead anyway.
  auto* control = new RepoPathControl(
      {RepoPathItem{repo.name, "shippingbox", std::nullopt}}, [this](const RepoPathSelection&) { model_->selectRoot(); },
      [this] {
        // sync() uses latestCommit_ without a null check, so this has to run before the refresh at
        // the end of the constructor.
        latestCommit_ = new RepoPathButton("arrow.up.to.line", QString::fromUtf8(RepoNavigationModel::latestCommitHelp),
                                           QString::fromUtf8(RepoNavigationModel::latestCommitLabel));
        connect(latestCommit_, &QAbstractButton::clicked, this, [this] { model_->viewLatestCommit(); });
        return latestCommit_;
      });
  rootLayout->addWidget(new RepoPathStrip(control, Palette::standard(), root_));
  stack_->addWidget(root_);

  connect(model_.get(), &RepoNavigationModel::changed, this, [this] { sync(); });
  connect(&window_, &RootNavigationModel::changed, this, [this] { sync(); });
  // Emits changed before it returns, so sync() already runs inside this call; the stack, the root
  // page and the button must exist by now.
  model_->refreshRootLatestCommit();
  sync();
}

// Members are destroyed before the QWidget base deletes its child widgets, so model_ is gone when
// a shown detail screen is destroyed; such a screen's destructor must not use it.
RepoNavigationHostView::~RepoNavigationHostView() = default;

void RepoNavigationHostView::sync() {
  latestCommit_->setEnabled(model_->canViewLatestCommit());
  latestCommit_->setHasTarget(model_->rootLatestCommit().has_value());
  const auto& path = window_.path();
  if (path.empty()) {
    closeDetailScreen();
    stack_->setCurrentWidget(root_);
    return;
  }
  // Both models also signal for reasons other than a new route, such as a finished commit lookup.
  // Without this return each of those would rebuild the open screen and lose its state.
  if (detail_ && shownRoute_ == path.back()) return;
  closeDetailScreen();
  // Set after closeDetailScreen(), which clears it. The context refers to this copy, so a factory
  // that needs the route beyond its call has to copy it.
  shownRoute_ = path.back();
  const RepoDetailContext context{model_->repo(), *shownRoute_, dependencies_, window_, *model_, mainQueue_};
  detail_ = detailFactory_ ? detailFactory_(context) : nullptr;
  // Reached without a factory and also when the factory returns null.
  if (!detail_) {
    detail_ = new QWidget;
    auto* page = new QVBoxLayout(detail_);
    page->setContentsMargins(24, 24, 24, 24);
    page->addWidget(pageLabel(QString::fromStdString(routeTitle(*shownRoute_)), Typography::size17(),
                              Palette::standard().textPrimary, detail_));
    page->addStretch(1);
  }
  // The stack becomes the parent and so the owner, which is why the factory and the plain page may
  // create widgets without one.
  stack_->addWidget(detail_);
  stack_->setCurrentWidget(detail_);
}

void RepoNavigationHostView::closeDetailScreen() {
  shownRoute_.reset();
  if (!detail_) return;
  // Out of view at once: its tasks stop and its runs are held before a successor takes over the
  // window's requests; the screen itself may be what called, so it goes on the next turn.
  detail_->hide();
  // Only a RepoDetailView has runs to hand over; the plain page or another factory's widget fails
  // the cast and is just removed.
  if (auto* screen = qobject_cast<RepoDetailView*>(detail_)) screen->leave();
  // Removing a page from a QStackedWidget does not delete it, hence the deleteLater() that
  // follows.
  stack_->removeWidget(detail_);
  detail_->deleteLater();
  detail_ = nullptr;
}

}  // namespace quorvex
