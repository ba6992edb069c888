// The sidebar with 200 repositories and 1,000 reviews on the offscreen platform. Each iteration flips
// one review between running and completed in the database and waits until the sidebar shows it.
//
// Manual time (the figure reported): the main thread's work once the new review lists arrive there,
// from the model's change signal through the sidebar's update of its entries to a repaint of the
// visible sidebar into an image. Counters: `applyMs` (the model's comparison of the new lists, timed
// apart) and `endToEndMs` (database write to the sidebar showing the change, including the store's
// re-fetch and grouping on the background pool).
//
// A second benchmark measures one review row whose stored title is 1 MiB long: measuring its height
// and painting it into an image, which the row does on every repaint of a selected repository.
#include "FeaturesRepos/InlineReviewRow.h"
#include "FeaturesRepos/RepoSidebarItem.h"
#include "FeaturesRepos/RepoSidebarRow.h"
#include "FeaturesRepos/ReposListViewModel.h"
#include "FeaturesRepos/ReposSidebarView.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "PersistenceDatabase/AppDatabase.h"
#include "PersistenceRepositories/CommentsRepositoryLive.h"
#include "PersistenceRepositories/ReposRepositoryLive.h"
#include "PersistenceRepositories/ReviewsRepositoryLive.h"
#include "PlatformBookmarks/BookmarkStoreLive.h"
#include "PlatformQt/QtMainQueue.h"
#include "TestSupport/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <chrono>

using namespace quorvex;

namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "FeaturesReposBenchmarks";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

constexpr int kRepos = 200;
constexpr int kReviews = 1000;

struct Library {
  TemporaryDirectory folder{"quorvex-sidebar-bench"};
  std::shared_ptr<AppDatabase> database = AppDatabase::open(folder.path() / "app.sqlite");
  ReposRepositoryLive repos{database};
  ReviewsRepositoryLive reviews{database};
  CommentsRepositoryLive comments{database};
  BookmarkStoreLive bookmarks;
  GitServiceLibgit2 git;
  std::vector<Repo> stored;
  std::vector<Review> storedReviews;

  Library() {
    const Timestamp base = now() - std::chrono::hours(24 * 30);
    for (int i = 0; i < kRepos; ++i) {
      Repo repo(RepoID::random(), "repository-" + std::to_string(i), {0x00}, "main",
                base + std::chrono::minutes(i), std::nullopt, std::nullopt);
      repos.insert(repo);
      stored.push_back(repo);
    }
    for (int i = 0; i < kReviews; ++i) {
      const ReviewStatus status = i % 7 == 0 ? ReviewStatus::failed : ReviewStatus::completed;
      Review review(ReviewID::random(), stored[static_cast<std::size_t>(i % kRepos)].id, "main",
                    "feature/" + std::to_string(i), std::nullopt, std::nullopt, status,
                    base + std::chrono::minutes(10 * i), std::nullopt, "Review " + std::to_string(i), std::nullopt,
                    std::nullopt, ReviewMode::sequential);
      reviews.create(review, {});
      storedReviews.push_back(review);
    }
  }
};

template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void BM_SidebarAfterStatusChange(benchmark::State& state) {
  application();
  Library library;
  QtMainQueue mainQueue;
  ReposListViewModel model(library.repos, library.reviews, library.comments, library.bookmarks, library.git, mainQueue);
  model.setBranchRefreshPause(std::chrono::hours(1));

  // Signal order: this one runs first, the sidebar's update next, the last one after it.
  QElapsedTimer frame;
  QObject::connect(&model, &ReposListViewModel::changed, &model, [&] { frame.start(); });
  ReposSidebarView sidebar(model, {});
  double syncedMs = 0;
  QObject::connect(&model, &ReposListViewModel::changed, &model, [&] { syncedMs = static_cast<double>(frame.nsecsElapsed()) / 1e6; });
  sidebar.resize(280, 900);
  sidebar.show();
  if (!pumpUntil([&] { return model.rows().size() == kRepos && model.reviewsByID().size() == kReviews; })) {
    state.SkipWithError("the library did not load");
    return;
  }
  QImage canvas(sidebar.size(), QImage::Format_ARGB32_Premultiplied);

  // The newest review's repository is the first entry on screen.
  const Review target = library.storedReviews.back();
  bool running = false;
  double endToEndTotal = 0;
  double applyTotal = 0;
  for (auto _ : state) {
    running = !running;
    const ReviewStatus status = running ? ReviewStatus::running : ReviewStatus::completed;
    RepoSidebarItem* item = sidebar.item(target.repoId);
    const auto written = std::chrono::steady_clock::now();
    library.reviews.updateStatus(status, std::nullopt, std::nullopt, target.id);
    if (!pumpUntil([&] { return item->row()->hasRunningReview() == running; })) {
      state.SkipWithError("the sidebar did not follow");
      return;
    }
    // Repaint of what is on screen, as the next frame would draw it.
    {
      QPainter painter(&canvas);
      sidebar.render(&painter);
    }
    const double frameMs = static_cast<double>(frame.nsecsElapsed()) / 1e6;
    endToEndTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - written).count();

    // The model's comparison of the new lists with the old ones, which runs before the signal.
    GroupedReviews previous = groupReviews(library.reviews.observeRecentReviews(1000).next().value(), {});
    GroupedReviews next = previous;
    QElapsedTimer compare;
    compare.start();
    benchmark::DoNotOptimize(previous == next);
    applyTotal += static_cast<double>(compare.nsecsElapsed()) / 1e6;

    state.SetIterationTime(frameMs / 1000.0);
    state.counters["syncMs"] = syncedMs;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["endToEndMs"] = endToEndTotal / n;
  state.counters["applyMs"] = applyTotal / n;
}

void BM_ReviewRowOfAMebibyteTitle(benchmark::State& state) {
  application();
  const Review review(ReviewID::random(), RepoID::random(), "main", "feature", std::nullopt, std::nullopt,
                      ReviewStatus::running, now(), std::nullopt, std::string(std::size_t{1} << 20, 't'), std::nullopt,
                      std::nullopt, ReviewMode::sequential);
  InlineReviewRow row(review, true, true, now(), [](const ReviewID&) {});
  row.resize(220, row.heightForWidth(220));
  QImage image(row.size(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    benchmark::DoNotOptimize(row.heightForWidth(220));
    QPainter painter(&image);
    row.render(&painter);
  }
}

}  // namespace

BENCHMARK(BM_ReviewRowOfAMebibyteTitle)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SidebarAfterStatusChange)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
