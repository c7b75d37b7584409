// The file list of the shared-folder page (LocalFileListModel in its LocalFileListView) filled
// with many files, from the model's reset to the end of the view's first paint, against a plain
// QListView with a QStringListModel of the same texts; then a rescan that changes one file:
//   bench_file_list --files N --runs N [--growth-from M]
// With --growth-from, the reset of M rows too, for the list's growth with the folder. The
// longest stall of the window's thread is measured during the reset (until the whole list is laid
// out, also when that goes on after the first paint) and the one-row update.
// The rescan must reach the view as a change of that row, not as a reset.
#include "bench_util.h"

#include "pages/local_file_list_model.h"
#include "pages/local_file_list_view.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

// Keeps the time at which each paint of the viewport ended.
template <typename View> class TimedView : public View {
public:
    qint64 paintedAt = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        View::paintEvent(event);
        paintedAt = monotonicNs();
    }
};

template <typename View> void showView(View& view) {
    view.resize(900, 700);
    view.show();
    for (int i = 0; i < 100 && !view.paintedAt; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!view.paintedAt)
        fatal(QStringLiteral("the view was never painted"));
}

// Runs `change` and processes events until the view has painted after it; the time in ms.
template <typename View, typename Change> double timeToPaint(View& view, Change change) {
    QApplication::processEvents();
    view.paintedAt = 0;
    const qint64 start = monotonicNs();
    change();
    const qint64 limit = start + qint64(60) * 1000000000;
    while (!view.paintedAt && monotonicNs() < limit)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!view.paintedAt)
        fatal(QStringLiteral("no paint within a minute"));
    return double(view.paintedAt - start) / 1e6;
}

// After a first paint: processes events until the view's scroll range has stayed unchanged for
// 200 ms (a batched layout grows it slice by slice). The time from `start` until the whole list
// was laid out and drawn, in ms; `rangeChangedAt` is kept by the caller.
template <typename View>
double timeToFullLayout(View& view, qint64 start, const qint64& rangeChangedAt) {
    const qint64 quiet = qint64(200) * 1000000;
    const qint64 limit = start + qint64(60) * 1000000000;
    while (monotonicNs() - std::max(rangeChangedAt, view.paintedAt) < quiet &&
           monotonicNs() < limit)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return double(std::max(rangeChangedAt, view.paintedAt) - start) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = int(intOption(QStringLiteral("files"), 100000));
    const int runs = int(intOption(QStringLiteral("runs"), 5));
    // With a smaller count: the reset's growth from that many rows to `count` rows.
    const int growthFrom = int(intOption(QStringLiteral("growth-from"), 0));

    QList<LocalFileEntry> files;
    QStringList texts;
    files.reserve(count);
    const QDateTime base = QDateTime::fromMSecsSinceEpoch(1709283903250, Qt::UTC);
    for (int i = 0; i < count; ++i) {
        LocalFileEntry entry;
        entry.relativePath = QStringLiteral("d%1/f%2.dat")
                                 .arg(i % 1000, 4, 10, QLatin1Char('0'))
                                 .arg(i, 6, 10, QLatin1Char('0'));
        entry.path = QStringLiteral("/home/user/Documents/Ostrel/group-17/") + entry.relativePath;
        entry.sizeBytes = 4096 + i;
        entry.modifiedAt = base.addSecs(-i);
        files.append(entry);
        texts.append(entry.relativePath);
    }

    TimedView<LocalFileListView> clientView;
    LocalFileListModel model;
    clientView.setModel(&model);
    showView(clientView);
    TimedView<QListView> plainView;
    QStringListModel plainModel;
    plainView.setModel(&plainModel);
    showView(plainView);

    // A batched layout goes on after the first paint: its end is the last change of the range.
    qint64 clientRangeChangedAt = 0;
    QObject::connect(clientView.verticalScrollBar(), &QScrollBar::rangeChanged,
                     [&] { clientRangeChangedAt = monotonicNs(); });

    StallMeter stalls;
    double resetStall = 0;
    std::vector<double> clientTimes, clientLayoutTimes, plainTimes, smallTimes;
    const QList<LocalFileEntry> smallFiles = files.mid(0, growthFrom);
    for (int run = 0; run < runs; ++run) {
        model.setFiles({});
        plainModel.setStringList({});
        QApplication::processEvents();
        stalls.restart();
        const qint64 resetStart = monotonicNs();
        clientTimes.push_back(timeToPaint(clientView, [&] { model.setFiles(files); }));
        // The stall counts the whole layout, also the part after the first paint.
        clientLayoutTimes.push_back(timeToFullLayout(clientView, resetStart, clientRangeChangedAt));
        resetStall = std::max(resetStall, stalls.longestMs());
        plainTimes.push_back(timeToPaint(plainView, [&] { plainModel.setStringList(texts); }));
        if (growthFrom > 0) {
            model.setFiles({});
            smallTimes.push_back(timeToPaint(clientView, [&] { model.setFiles(smallFiles); }));
            model.setFiles({});
            timeToPaint(clientView, [&] { model.setFiles(files); });
        }
    }

    // A rescan in which one file (in the middle of the list) changed size and time.
    QList<LocalFileEntry> rescan = files;
    const int changedRow = count / 2;
    rescan[changedRow].sizeBytes += 1;
    rescan[changedRow].modifiedAt = rescan[changedRow].modifiedAt.addSecs(1);
    int resets = 0, structural = 0;
    qsizetype rowsChanged = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, &model, [&] { ++resets; });
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        QObject::connect(&model, signal, &model, [&] { ++structural; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, &model, [&] { ++structural; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         rowsChanged += to.row() - from.row() + 1;
                     });
    QApplication::processEvents();
    stalls.restart();
    const double rescanMs = timeToPaint(clientView, [&] { model.setFiles(rescan); });
    const double rescanStall = stalls.longestMs();

    const double client = median(clientTimes);
    const double plain = median(plainTimes);
    figure("file_list_rows", count);
    figure("file_list_reset_to_paint_ms", client);
    figure("file_list_reset_to_full_layout_ms", median(clientLayoutTimes));
    figure("plain_list_reset_to_paint_ms", plain);
    ratio("file_list", client / plain);
    target("file_list", client <= 1.5 * plain,
           QStringLiteral("reset to first paint <= 1.5 x a plain QListView"));
    figure("stall_file_list_reset_ms", resetStall);
    figure("stall_file_list_rescan_ms", rescanStall);
    target("file_list_stalls", std::max(resetStall, rescanStall) <= 100,
           QStringLiteral("no stall of the window's thread over 100 ms in the reset or the "
                          "one-row update"));
    if (growthFrom > 0) {
        const double growth = client / median(smallTimes);
        figure("file_list_growth_from_rows", growthFrom);
        figure("file_list_growth_from_ms", median(smallTimes));
        ratio("file_list_growth", growth);
        const double factor = double(count) / growthFrom;
        target("file_list_growth", growth <= 1.1 * factor,
               QStringLiteral("reset to paint of %1 rows <= %2 x that of %3")
                   .arg(count)
                   .arg(1.1 * factor)
                   .arg(growthFrom));
    }
    figure("file_list_rescan_ms", rescanMs);
    figure("file_list_rescan_rows_changed", double(rowsChanged));
    target("file_list_rescan", resets == 0 && structural == 0 && rowsChanged == 1,
           QStringLiteral("a one-file rescan changes one row (%1 resets, %2 inserts/removes/moves, "
                          "%3 rows changed)")
               .arg(resets)
               .arg(structural)
               .arg(rowsChanged));
    return 0;
}
