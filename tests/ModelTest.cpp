// Random use of the main window's grid against a reference model of the
// selection rules. Each step is a real Qt event at a real cell position;
// after each, the current record, the selection, the window of rows and the
// header box must agree with the model. On a divergence the test prints the
// seed and the steps up to it, which replay the failure.
//
// TICKSHEET_MODEL_STEPS sets the steps per seed (default 5,000).
#include "MainWindowHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>

using namespace Vcl;

namespace {

using TGrid = Ticksheet::TDBGrid;

// The selection rules, written plainly from the user's side.
struct TModel {
    // EmpNos in data set order. Delete erases entries, so the index of any later record shifts
    // down, while Selected and Anchor, held as EmpNos, stay meaningful.
    std::vector<int> Records; // EmpNos in order
    int Cur = 0;              // index of the current record
    // Kept in 1 to 6 by Tab. Presses set it from the step's Col.
    int Col = 1;              // current grid column
    std::set<int> Selected;   // EmpNos
    bool RangeActive = false;
    // An EmpNo rather than an index, so ShiftMove finds it again after deletions. If its record is
    // gone, the next Shift move starts a new range.
    int Anchor = 0; // EmpNo the range started from
    // Follow keeps First in [0, max(0, N - Buffer)], so the window never runs past the last
    // record.
    int First = 0;  // index of the window's first record
    // Copied from the grid's data link in RunSeed. Also the distance PageUp and PageDown move.
    int Buffer = 1; // records the window holds

    int N() const { return int(Records.size()); }
    // The window is short only when there are fewer records than Buffer. For example, N 7 and
    // Buffer 10 keep First at 0 and give 7. RandomStep draws press rows from this count.
    int Visible() const { return std::min(Buffer, N() - First); }
    int CurEmpNo() const { return Records[std::size_t(Cur)]; }

    // Scrolls the window the least distance that brings Cur into view. For example, Buffer 10,
    // First 0 and Cur 12 give First 3. Cur 1 afterwards gives First 1.
    void Follow()
    {
        // Pulls Cur back into range after a deletion has left it at -1 or past the end.
        Cur = std::clamp(Cur, 0, std::max(0, N() - 1));
        if (Cur < First)
            First = Cur;
        if (Cur >= First + Buffer)
            First = Cur - Buffer + 1;
        First = std::clamp(First, 0, std::max(0, N() - Buffer));
    }
    void Clear()
    {
        Selected.clear();
        RangeActive = false;
    }
    // Erase returns how many it removed. Zero means the EmpNo was absent, so it is inserted
    // instead.
    void Toggle(int EmpNo)
    {
        if (!Selected.erase(EmpNo))
            Selected.insert(EmpNo);
    }
    void MoveTo(int Index) { Cur = std::clamp(Index, 0, N() - 1); }

    // Row is relative to the window, so First is added. A non-left button only moves the current
    // record and leaves the selection and any Shift range as they were.
    void Press(int Row, bool Left, bool Ctrl)
    {
        MoveTo(First + Row);
        if (!Left)
            return;
        if (Ctrl)
            Toggle(CurEmpNo());
        else
            Selected = {CurEmpNo()};
        // Any left press ends a Shift range, so the next Shift move anchors afresh.
        RangeActive = false;
    }
    // Two or more selected collapses the selection to the current record. Zero or one selects
    // every record and moves to the first. RangeActive is left untouched in both cases.
    void ToggleAll()
    {
        if (Selected.size() >= 2) {
            Selected = {CurEmpNo()};
            return;
        }
        Selected = std::set<int>(Records.begin(), Records.end());
        Cur = 0;
    }
    // The first Shift move, or one whose anchor was deleted, anchors at the current record and
    // selects it and the target. At an end only the current record is selected. Afterwards a move
    // away from the anchor selects the record reached, and a move toward it deselects the record
    // left. For example, anchor index 3 and Cur 5 with Shift+Up: |4-3| is 1, less than |5-3| = 2,
    // so record 5 is deselected and Cur becomes 4.
    void ShiftMove(int Direction)
    {
        const int target = Cur + Direction;
        const auto anchor = std::find(Records.begin(), Records.end(), Anchor);
        if (!RangeActive || anchor == Records.end()) {
            RangeActive = true;
            Anchor = CurEmpNo();
            Selected.insert(CurEmpNo());
            if (target >= 0 && target < N()) {
                Cur = target;
                Selected.insert(CurEmpNo());
            }
            return;
        }
        // Within a range a move past either end changes nothing, neither Cur nor the selection.
        if (target < 0 || target >= N())
            return;
        const int a = int(anchor - Records.begin());
        if (std::abs(target - a) > std::abs(Cur - a)) {
            Cur = target;
            Selected.insert(CurEmpNo());
        } else {
            Selected.erase(CurEmpNo());
            Cur = target;
        }
    }
    // Moves across columns 1 to 6. Stepping past an edge clears the selection and moves one record
    // on or back, landing on the far column. At the first or last record MoveTo clamps, so only
    // the column wraps.
    void Tab(bool Back)
    {
        if (Back ? Col > 1 : Col < 6) {
            Col += Back ? -1 : 1;
            return;
        }
        Clear();
        MoveTo(Cur + (Back ? -1 : 1));
        Col = Back ? 6 : 1;
    }
    // Removes the selected records, or the current one when none is selected. Erasing from the
    // highest index down keeps the lower indexes valid. Cur ends at the lowest erased index,
    // clamped to the new last record. For example, with 10 records and indexes 2 and 7 selected, 7
    // is erased (Cur 7), then 2 (Cur 2), leaving 8 records.
    void Delete()
    {
        std::vector<int> doomed;
        for (int i = 0; i < N(); ++i)
            if (Selected.count(Records[std::size_t(i)]))
                doomed.push_back(i);
        if (doomed.empty())
            doomed.push_back(Cur);
        for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
            Records.erase(Records.begin() + *it);
            Cur = std::min(*it, N() - 1);
        }
        Selected.clear();
    }
    // Checked when the selection covers all records, Grayed for two or more but not all, Unchecked
    // for none or one.
    TBox Header() const
    {
        if (int(Selected.size()) == N())
            return Checked;
        return Selected.size() >= 2 ? Grayed : Unchecked;
    }
};

// The order matters: Describe prints row and column only for kinds up to sDoubleBox, RandomStep
// draws ordinary kinds as k % sDeleteOk, and StepNames is indexed by kind.
enum TStepKind {
    sPress,
    sCtrlPress,
    sShiftPress,
    sRightPress,
    sMiddlePress,
    sBox,
    sShiftBox,
    sDoubleCell,
    sDoubleBox,
    sHeader,
    sHeaderRight,
    sHeaderDouble,
    sUp,
    sDown,
    sShiftUp,
    sShiftDown,
    sPageUp,
    sPageDown,
    sCtrlUp,
    sCtrlDown,
    sCtrlHome,
    sCtrlEnd,
    sEscape,
    sTab,
    sShiftTab,
    sSpace,
    sDeleteOk,
    sDeleteCancel,
    sStepKinds
};

const char* const StepNames[] = {"press",        "ctrl+press", "shift+press",    "right press",
                                 "middle press", "box",        "shift+box",      "double cell",
                                 "double box",   "header",     "header right",   "header double",
                                 "Up",           "Down",       "Shift+Up",       "Shift+Down",
                                 "PageUp",       "PageDown",   "Ctrl+Up",        "Ctrl+Down",
                                 "Ctrl+Home",    "Ctrl+End",   "Escape",         "Tab",
                                 "Shift+Tab",    "Space",      "Ctrl+Delete OK", "Ctrl+Delete Cancel"};

struct TStep {
    TStepKind Kind;
    int Row; // visible data row, for presses
    int Col; // data column, for cell presses
};

// Numbers the steps from 1 for the failure report. The failure seed replays the same list.
std::string Describe(const std::vector<TStep>& Steps)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < Steps.size(); ++i) {
        out << "  " << i + 1 << ". " << StepNames[Steps[i].Kind];
        if (Steps[i].Kind <= sDoubleBox)
            out << " row " << Steps[i].Row << " col " << Steps[i].Col;
        out << "\n";
    }
    return out.str();
}

// Sends one step to the window and applies it to the model.
void Apply(const TStep& S, TMainWindow& W, TModel& M)
{
    QWidget* w = W.W();
    // All three positions are computed for every step, keys included. Data rows sit below the
    // title rows, hence TitleOffset. Column 0 holds the check boxes.
    const QPoint cell = CellCenter(*W.Grid, S.Col, W.Grid->TitleOffset() + S.Row);
    const QPoint box = CellCenter(*W.Grid, 0, W.Grid->TitleOffset() + S.Row);
    const QPoint header = CellCenter(*W.Grid, 0, 0);
    switch (S.Kind) {
    case sPress:
        Click(w, cell);
        M.Press(S.Row, true, false);
        M.Col = S.Col;
        break;
    case sCtrlPress:
        Click(w, cell, Qt::LeftButton, Qt::ControlModifier);
        M.Press(S.Row, true, true);
        M.Col = S.Col;
        break;
    // The model gives a Shift click the outcome of a plain click.
    case sShiftPress:
        Click(w, cell, Qt::LeftButton, Qt::ShiftModifier);
        M.Press(S.Row, true, false);
        M.Col = S.Col;
        break;
    case sRightPress:
        Click(w, cell, Qt::RightButton);
        M.Press(S.Row, false, false);
        M.Col = S.Col;
        break;
    case sMiddlePress:
        Click(w, cell, Qt::MiddleButton);
        M.Press(S.Row, false, false);
        M.Col = S.Col;
        break;
    // A click on the row's box is modelled as a Ctrl press. The model's Col stays as it was.
    case sBox:
        Click(w, box);
        M.Press(S.Row, true, true);
        break;
    case sShiftBox:
        Click(w, box, Qt::LeftButton, Qt::ShiftModifier);
        M.Press(S.Row, true, true);
        break;
    // A double click is modelled as one press of the same kind.
    case sDoubleCell:
        DoubleClick(w, cell);
        M.Press(S.Row, true, false);
        M.Col = S.Col;
        break;
    case sDoubleBox:
        DoubleClick(w, box);
        M.Press(S.Row, true, true);
        break;
    case sHeader:
        Click(w, header);
        M.ToggleAll();
        break;
    case sHeaderRight:
        Click(w, header, Qt::RightButton);
        M.ToggleAll();
        break;
    // A double click on the header is modelled as two toggles in a row.
    case sHeaderDouble:
        DoubleClick(w, header);
        M.ToggleAll();
        M.ToggleAll();
        break;
    case sUp:
        Key(w, Qt::Key_Up);
        M.Clear();
        M.MoveTo(M.Cur - 1);
        break;
    case sDown:
        Key(w, Qt::Key_Down);
        M.Clear();
        M.MoveTo(M.Cur + 1);
        break;
    case sShiftUp:
        Key(w, Qt::Key_Up, Qt::ShiftModifier);
        M.ShiftMove(-1);
        break;
    case sShiftDown:
        Key(w, Qt::Key_Down, Qt::ShiftModifier);
        M.ShiftMove(1);
        break;
    // Moves a window's worth of records, clamped at the ends.
    case sPageUp:
        Key(w, Qt::Key_PageUp);
        M.Clear();
        M.MoveTo(M.Cur - M.Buffer);
        break;
    case sPageDown:
        Key(w, Qt::Key_PageDown);
        M.Clear();
        M.MoveTo(M.Cur + M.Buffer);
        break;
    // Ctrl+Up and Ctrl+Down go to the first and last visible rows. These are read before Follow
    // runs.
    case sCtrlUp:
        Key(w, Qt::Key_Up, Qt::ControlModifier);
        M.Clear();
        M.MoveTo(M.First);
        break;
    case sCtrlDown:
        Key(w, Qt::Key_Down, Qt::ControlModifier);
        M.Clear();
        M.MoveTo(M.First + M.Visible() - 1);
        break;
    case sCtrlHome:
        Key(w, Qt::Key_Home, Qt::ControlModifier);
        M.Clear();
        M.MoveTo(0);
        break;
    case sCtrlEnd:
        Key(w, Qt::Key_End, Qt::ControlModifier);
        M.Clear();
        M.MoveTo(M.N() - 1);
        break;
    case sEscape:
        Key(w, Qt::Key_Escape);
        M.Clear();
        break;
    case sTab:
        Key(w, Qt::Key_Tab);
        M.Tab(false);
        break;
    case sShiftTab:
        Key(w, Qt::Key_Backtab, Qt::ShiftModifier);
        M.Tab(true);
        break;
    // Space toggles the current record without clearing the selection or ending a Shift range.
    case sSpace:
        Key(w, Qt::Key_Space);
        M.Toggle(M.CurEmpNo());
        break;
    case sDeleteOk:
        // AnswerBoxes answers the confirmation raised by Ctrl+Delete with Ok, so the grid deletes
        // as the model does.
        AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); }, QMessageBox::Ok);
        M.Delete();
        break;
    // Cancel leaves records and selection unchanged, so the model is not touched.
    case sDeleteCancel: AnswerBoxes([&] { Key(w, Qt::Key_Delete, Qt::ControlModifier); }, QMessageBox::Cancel); break;
    case sStepKinds: break;
    }
    // Runs after every kind so the model's window scrolls as the grid's does.
    M.Follow();
    QApplication::processEvents(); // let the grid paint as it would between gestures
}

// k is drawn from 0 to 199. 0 and 1 delete only if at least 12 records would remain after losing
// max(1, selected) of them, else they cancel like 2 and 3. For example, 13 records with 2 selected
// leave 11, so the step becomes a cancel. All other values pick among the kinds before sDeleteOk.
TStep RandomStep(std::mt19937& Random, const TModel& M)
{
    // Deletions are rare, and leave a dozen records or more.
    std::uniform_int_distribution<int> kind(0, 199);
    int k = kind(Random);
    TStepKind s;
    if (k < 2 && M.N() - std::max<int>(1, int(M.Selected.size())) >= 12)
        s = sDeleteOk;
    else if (k < 4)
        s = sDeleteCancel;
    else
        s = TStepKind(k % sDeleteOk);
    // A row is drawn for every kind, but only presses use it. It is always a visible row.
    const int row = std::uniform_int_distribution<int>(0, M.Visible() - 1)(Random);
    const int col = std::uniform_int_distribution<int>(1, 6)(Random);
    return {s, row, col};
}

// Builds the model by walking the data set, then rewinds it so the grid's current record matches
// the model's Cur of 0.
void RunSeed(unsigned Seed, int Steps)
{
    TMainWindow w;
    TModel m;
    for (w.DataSet->First(); !w.DataSet->Eof(); w.DataSet->Next())
        m.Records.push_back(w.Current());
    w.DataSet->First();
    m.Buffer = w.Grid->DataLink()->BufferCount();
    std::mt19937 random(Seed);
    std::vector<TStep> done;
    for (int i = 0; i < Steps; ++i) {
        done.push_back(RandomStep(random, m));
        Apply(done.back(), w, m);
        const std::vector<int> selected = w.Selected();
        // Compares the current EmpNo, the selection as an ascending list (std::set order), the
        // window's first record, the header box and the record count. It also checks that the data
        // set's controls are not left disabled.
        const bool agree = w.Current() == m.CurEmpNo() &&
                           selected == std::vector<int>(m.Selected.begin(), m.Selected.end()) &&
                           w.Grid->DataLink()->FirstRecord() == m.First && w.Header() == m.Header() &&
                           w.DataSet->RecordCount() == m.N() && !w.DataSet->ControlsDisabled();
        if (!agree) {
            ADD_FAILURE() << "seed " << Seed << " diverged after step " << i + 1 << ":\n"
                          << Describe(done) << "grid: current " << w.Current() << ", " << selected.size()
                          << " selected, first " << w.Grid->DataLink()->FirstRecord() << ", header " << w.Header()
                          << "\nmodel: current " << m.CurEmpNo() << ", " << m.Selected.size() << " selected, first "
                          << m.First << ", header " << m.Header();
            // Stops at the first divergence, since later steps would only compound it.
            return;
        }
    }
}

int StepsPerSeed()
{
    const QByteArray steps = qgetenv("TICKSHEET_MODEL_STEPS");
    // An unset or empty variable gives 5,000. Text toInt cannot parse gives 0, so no steps run.
    return steps.isEmpty() ? 5000 : steps.toInt();
}

} // namespace

class ModelRun : public testing::TestWithParam<unsigned> {};

TEST_P(ModelRun, GridAgreesWithTheModelAfterEveryStep)
{
    RunSeed(GetParam(), StepsPerSeed());
}

// Four fixed seeds, so every run replays the same step lists.
INSTANTIATE_TEST_SUITE_P(Seeds, ModelRun, testing::Values(1u, 2u, 3u, 4u));
