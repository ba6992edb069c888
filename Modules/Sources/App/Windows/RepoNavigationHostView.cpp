#include "App/Windows/RepoNavigationHostView.h"

#include "App/Composition/AppDependencies.h"
#include "App/Windows/RootNavigationModel.h"
#include "App/Windows/WindowChrome.h"
#include "DesignSystemComponents/AppearanceSource.h"
#include "DesignSystemComponents/Fonts.h"
#include "DesignSystemTokens/Metrics.h"
#include "FeaturesRepos/RepoOverviewView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvex {
namespace {

class PathBar : public QWidget {
 public:
  explicit PathBar(QWidget* parent) : QWidget(parent) { setFixedHeight(32); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ink(Palette::standard().surface));
    painter.fillRect(QRect(0, 0, width(), 1), ink(Palette::standard().border));
  }
};

QLabel* pageLabel(const QString& text, const FontDescriptor& font, const DynamicColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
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
  auto* bar = new PathBar(root_);
  auto* barLayout = new QHBoxLayout(bar);
  barLayout->setContentsMargins(12, 4, 12, 4);
  barLayout->setSpacing(6);
  auto* item = pageLabel(QString::fromStdString(repo.name), Typography::size12(), Palette::standard().textSecondary, bar);
  barLayout->addWidget(item);
  barLayout->addStretch(1);
  latestCommit_ = new ChromeToolbarButton(QString::fromUtf8(RepoNavigationModel::latestCommitLabel), "arrow.up.to.line", bar);
  latestCommit_->setToolTip(QString::fromUtf8(RepoNavigationModel::latestCommitHelp));
  connect(latestCommit_, &QAbstractButton::clicked, this, [this] { model_->viewLatestCommit(); });
  barLayout->addWidget(latestCommit_);
  rootLayout->addWidget(bar);
  stack_->addWidget(root_);

  connect(model_.get(), &RepoNavigationModel::changed, this, [this] { sync(); });
  connect(&window_, &RootNavigationModel::changed, this, [this] { sync(); });
  model_->refreshRootLatestCommit();
  sync();
}

RepoNavigationHostView::~RepoNavigationHostView() = default;

void RepoNavigationHostView::sync() {
  latestCommit_->setEnabled(model_->canViewLatestCommit());
  const auto& path = window_.path();
  if (path.empty()) {
    if (detail_) {
      detail_->hide();
      stack_->removeWidget(detail_);
      detail_->deleteLater();
      detail_ = nullptr;
    }
    shownRoute_.reset();
    stack_->setCurrentWidget(root_);
    return;
  }
  if (detail_ && shownRoute_ == path.back() && shownTick_ == model_->detailInputsTick()) return;
  if (detail_) {
    // Out of view at once: its tasks stop before its successor takes over the window's requests.
    detail_->hide();
    stack_->removeWidget(detail_);
    detail_->deleteLater();
  }
  shownRoute_ = path.back();
  shownTick_ = model_->detailInputsTick();
  const RepoDetailContext context{model_->repo(), *shownRoute_, dependencies_, window_, *model_, mainQueue_};
  detail_ = detailFactory_ ? detailFactory_(context) : nullptr;
  if (!detail_) {
    detail_ = new QWidget;
    auto* page = new QVBoxLayout(detail_);
    page->setContentsMargins(24, 24, 24, 24);
    page->addWidget(pageLabel(QString::fromStdString(routeTitle(*shownRoute_)), Typography::size17(),
                              Palette::standard().textPrimary, detail_));
    page->addStretch(1);
  }
  stack_->addWidget(detail_);
  stack_->setCurrentWidget(detail_);
}

}  // namespace quorvex
