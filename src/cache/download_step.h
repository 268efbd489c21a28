#pragma once
// What a download asks of each page it has a cache store, beside the page itself.
#include "platform/box_store.h"
#include "platform/json.h"

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace velk {

// How often at most a download tells what it changed: its card's figures, and the screens
// that show what it stores.
constexpr int kDownloadNoticeIntervalMs = 250;

struct DownloadStep {
    // Asked once the page's answer is in: whether the next page is wanted. If so it is asked for
    // at once, so that the server works on it while this page is stored.
    std::function<bool()> askNextPage;
    // Asked with askNextPage, for a download that keeps more than one page asked ahead: whether
    // the page after the next is wanted too (none: one page ahead only).
    std::function<bool()> askPageAfterNext;
    // Set once a stop is asked for the run (read on the store's thread): a page asked for ahead
    // whose store has not begun, and that the run has not taken up, is not stored after it.
    std::shared_ptr<const std::atomic<bool>> stopAsked;
    // The step of a later page of the same run, for a page asked for ahead: its answer is stored
    // as soon as it is in, before the run takes it up.
    std::function<DownloadStep(int pageIndex)> stepOfPage;
    // Where the download keeps how far it got ("" for nowhere), and what it keeps there once
    // this page is stored, given the page's row count (none: the download is complete, the key
    // goes). Written in the page's own transaction: a start after the program's end goes on
    // where the stored pages end, and the pages' box has no other writer meanwhile.
    std::string progressKey;
    std::function<std::optional<Json>(qint64 rowCount)> progressAfter;

    // Whether the page is one of a download's (which keeps its progress).
    bool partOfDownload() const { return !progressKey.empty(); }

    // The step of a page that no download asked for.
    static const DownloadStep &none()
    {
        static const DownloadStep step;
        return step;
    }

    // Writes the progress after a page of `rowCount` rows through `box` (inside that page's
    // transaction); nothing when the step keeps none.
    void keepProgress(Box &box, qint64 rowCount) const
    {
        if (progressKey.empty() || !progressAfter)
            return;
        if (const std::optional<Json> progress = progressAfter(rowCount))
            box.put(progressKey, *progress, std::numeric_limits<qint64>::max());
        else
            box.deleteKey(progressKey);
    }
};

} // namespace velk
