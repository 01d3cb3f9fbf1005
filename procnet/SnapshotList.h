// The list of a page that shows a snapshot of the machine (the Process
// List, Active Ports): its rows (Model: ProcessRows, EndpointRows), the
// virtual list that shows them with the filter box above it, and the loop
// that keeps them current.
//
// The loop: at each tick of the page's timer, while the page is on screen,
// and at once when the page is shown, a snapshot is asked for. It is taken
// on a worker at a lower priority, one at a time (a request made while one
// is under way starts when it has ended), compared on the worker with the
// snapshot the rows show, and only that difference is applied on the GUI
// thread. A row stays selected and keeps its colour across refreshes, sorting
// and filtering: the list follows rows by their key, never by position.
// GUI thread only.
#pragma once

#include <wx/sizer.h>
#include <wx/srchctrl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/EmbeddedImages.h"
#include "app/ListCopy.h"
#include "app/ListLook.h"
#include "app/RunLink.h"
#include "app/ToolPage.h"
#include "procnet/RowFilter.h"
#include "app/RowListCtrl.h"
#include "procnet/SnapshotRuns.h"
#include "sys/ThreadPriority.h"

// One column of a snapshot list.
struct SnapshotColumn {
    const char* heading;
    int width;
    SortKind kind;
};

template <class Model>
class SnapshotList {
public:
    using Row = typename Model::Row;
    using Key = typename Model::Key;
    using KeyHash = typename Model::KeyHash;
    using Table = typename Model::TableType;
    using Change = typename Model::Change;
    using Sink = typename Model::Sink;
    // Takes a snapshot after `base` and hands its difference to the sink.
    using Take = void (*)(std::shared_ptr<const Table> base, const StopToken& stop, Sink& sink);

    // Builds the filter box and the list on `page` (`look`: the name its
    // widths and order are remembered by; `images`: the embedded pictures
    // of its image list) and refreshes on the page's timer.
    SnapshotList(ToolPage* page, Take take, const std::string& look, const std::vector<int>& images,
                 const std::vector<SnapshotColumn>& columns)
        : page_(page), take_(take) {
        refresh_.OnOutOfMemory(page);
        list_ = new RowListCtrl<Model>(page, rows_);
        list_->AssignImageList(MakeEmbeddedImageList(16, 16, images), wxIMAGE_LIST_SMALL);
        std::vector<SortKind> kinds;
        for (const SnapshotColumn& c : columns) {
            list_->InsertColumn(list_->GetColumnCount(), c.heading, wxLIST_FORMAT_LEFT, c.width);
            kinds.push_back(c.kind);
        }
        EnableListCopy(list_);
        PresentList(list_, look, kinds,
                    [list = list_, kinds](int column, bool ascending) { list->SetOrder(column, ascending, kinds); });
        filter_ = AddRowFilter(page, list_);
        filter_->MoveBeforeInTabOrder(list_);  // it stands above the list
        page->Bind(wxEVT_TIMER, &SnapshotList::OnTick, this, ToolPage::kPollTimerId);
        page->Bind(wxEVT_SHOW, &SnapshotList::OnShow, this);
    }
    ~SnapshotList() {
        page_->Unbind(wxEVT_TIMER, &SnapshotList::OnTick, this, ToolPage::kPollTimerId);
        page_->Unbind(wxEVT_SHOW, &SnapshotList::OnShow, this);
    }
    SnapshotList(const SnapshotList&) = delete;
    SnapshotList& operator=(const SnapshotList&) = delete;

    // The filter box above the list, stretched across, then the list.
    void AddTo(wxSizer* sizer) {
        sizer->Add(filter_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 5);
        sizer->Add(list_, 1, wxEXPAND | wxALL, 5);
    }

    RowListCtrl<Model>* List() const { return list_; }
    wxSearchCtrl* FilterBox() const { return filter_; }
    std::vector<Row>& Rows() { return rows_.Rows(); }
    const std::vector<Row>& Rows() const { return rows_.Rows(); }
    // The snapshot the rows show (null before the first).
    const std::shared_ptr<const Table>& Snapshot() const { return rows_.Table(); }

    // Asks for a snapshot now, or once the one under way has been applied.
    void Refresh() {
        refresh_.StartWhenIdle([this, base = base_, take = take_](const StopToken& stop, const RunPost& post) {
            // Background work: the window comes first.
            LowerThisThreadsPriority(kSnapshotNice);
            Poster sink(this, post);
            take(base->Get(), stop, sink);
        });
    }
    // A refresh was asked for and its snapshot has not been applied yet.
    bool Refreshing() const { return refresh_.Running(); }

    // Applies a snapshot's difference to the rows; the selected rows stay
    // selected wherever they move.
    void Apply(Change change) {
        std::unordered_set<Key, KeyHash> selected;
        const std::vector<Row>& rows = rows_.Rows();
        for (std::size_t r : SelectedRows()) selected.insert(rows[r].key);
        const typename Model::Applied applied = rows_.Apply(std::move(change));
        base_->Set(rows_.Table());
        if (!applied.changed) return;  // nothing to repaint
        list_->ShowRows();
        if (selected.empty()) return;
        list_->SetItemState(-1, 0, wxLIST_STATE_SELECTED);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (selected.count(rows[i].key) && list_->ItemOf(i) >= 0)
                list_->SetItemState(list_->ItemOf(i), wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    // Empties the list and forgets the snapshot: the next one lists
    // everything anew.
    void Clear() {
        rows_.Clear();
        base_->Set(nullptr);
        list_->ShowRows();
    }

    // The rows (indexes into Rows()) of the selected items, top down.
    std::vector<std::size_t> SelectedRows() const {
        std::vector<std::size_t> selected;
        for (long item = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item >= 0;
             item = list_->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
            if (const std::size_t r = list_->RowOf(item); r < rows_.Rows().size()) selected.push_back(r);
        return selected;
    }
    // The row at screen position item (null when none).
    const Row* RowAt(long item) const {
        const std::size_t r = list_->RowOf(item);
        return r < rows_.Rows().size() ? &rows_.Rows()[r] : nullptr;
    }
    bool IsSelected(long item) const { return list_->GetItemState(item, wxLIST_STATE_SELECTED) != 0; }
    // The text colour (0xRRGGBB) of the row at item, kept while the row stays.
    void SetColour(long item, uint32_t rgb) {
        const std::size_t r = list_->RowOf(item);
        if (r >= rows_.Rows().size()) return;
        rows_.Rows()[r].colour = rgb;
        list_->RefreshItem(item);
    }

private:
    // The snapshot the rows show, as the next run reads it when it starts
    // (a run asked for while another is under way compares with what that
    // one brought).
    class Base {
    public:
        std::shared_ptr<const Table> Get() {
            std::lock_guard<std::mutex> lock(mutex_);
            return table_;
        }
        void Set(std::shared_ptr<const Table> table) {
            std::lock_guard<std::mutex> lock(mutex_);
            table_ = std::move(table);
        }

    private:
        std::mutex mutex_;
        std::shared_ptr<const Table> table_;
    };

    // Hands the run's difference to the list on the GUI thread.
    class Poster : public Sink {
    public:
        Poster(SnapshotList* list, const RunPost& post) : list_(list), post_(post) {}
        void Snapshot(Change change) override {
            auto shared = std::make_shared<Change>(std::move(change));
            post_([list = list_, shared] { list->Apply(std::move(*shared)); });
        }

    private:
        SnapshotList* list_;
        RunPost post_;
    };

    // A hidden page takes no snapshots: nobody sees them, and on a busy
    // machine each costs a walk of /proc. Shown again, it refreshes at once.
    void OnTick(wxTimerEvent&) {
        if (page_->IsShownOnScreen()) Refresh();
    }
    void OnShow(wxShowEvent& event) {
        event.Skip();
        if (event.IsShown()) Refresh();
    }

    ToolPage* page_;
    Take take_;
    Model rows_;
    RowListCtrl<Model>* list_;
    wxSearchCtrl* filter_;
    std::shared_ptr<Base> base_ = std::make_shared<Base>();
    RunLink refresh_;
};
