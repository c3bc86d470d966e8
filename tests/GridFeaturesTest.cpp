// The check-box grid's options beyond the demo's, through real events:
// sorting by a title click, fitting a column by a double click on its
// border, the filter text, and the tooltips.
#include "DataPacket.h"
#include "GridHarness.h"
#include "Ticksheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QHelpEvent>
#include <QToolTip>

#include <algorithm>
#include <cctype>

using namespace Vcl;

namespace {

using Ticksheet::TTicksheet;
using H = TGridHarness<TTicksheet>;

constexpr TDBGridOptions AllOptions = DemoOptions | dgTitleSort | dgColumnAutoFit | dgCellHints;

QPoint TitleCenter(const H& h, int Column)
{
    return CellCenter(*h.Grid, h.Grid->IndicatorOffset() + Column, 0);
}

// The LastName of the record shown at Index.
std::string LastNameAt(const H& h, int Index)
{
    const TFieldData d = h.DataSet->FieldDataAt(Index, 1);
    return {d.Data, d.Size};
}

std::string ColumnHeaderDescription(const H& h, int Column)
{
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.W());
    QAccessibleInterface* cell = table->tableInterface()->cellAt(0, Column);
    return cell->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Description).toStdString();
}

TEST(GridFeatures, ATitleClickSortsAndADragDoesNot)
{
    H h(CommittedSampleData(), AllOptions, 10);
    h.Select({2, 4}, 4);
    const auto lastName = [&](int Index) { return LastNameAt(h, Index); };

    Click(h.W(), TitleCenter(h, 1));
    EXPECT_EQ(h.DataSet->SortField(), 1);
    EXPECT_EQ(lastName(0), "Ambrose");
    EXPECT_EQ(h.Current(), 4) << "the current record stays current";
    EXPECT_GE(h.RowOf(4), h.Grid->TitleOffset()) << "and in view";
    EXPECT_EQ(h.Selected(), (std::vector<int>{2, 4})) << "the ticks stay on their records";
    EXPECT_EQ(ColumnHeaderDescription(h, 1), "sorted ascending");

    // Shift+Down goes on in the sorted order: Brenn, then Callow.
    Key(h.W(), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(h.Current(), 5);
    EXPECT_EQ(h.Selected(), (std::vector<int>{2, 4, 5}));

    Click(h.W(), TitleCenter(h, 1));
    EXPECT_TRUE(h.DataSet->SortDescending());
    EXPECT_EQ(lastName(0), "Zell");
    EXPECT_EQ(ColumnHeaderDescription(h, 1), "sorted descending");
    Click(h.W(), TitleCenter(h, 1));
    EXPECT_EQ(h.DataSet->SortField(), -1);
    EXPECT_EQ(lastName(0), "Ashby");
    EXPECT_EQ(ColumnHeaderDescription(h, 1), "");

    // Past the drag distance and back: neither a sort nor a move.
    const QPoint start = TitleCenter(h, 1);
    Press(h.W(), start);
    Move(h.W(), start + QPoint(QApplication::startDragDistance() + 2, 0));
    Move(h.W(), start);
    Release(h.W(), start);
    EXPECT_EQ(h.DataSet->SortField(), -1);
    // A drag onto another title moves the column and sorts nothing.
    Press(h.W(), start);
    Move(h.W(), TitleCenter(h, 2));
    Release(h.W(), TitleCenter(h, 2));
    EXPECT_EQ(h.Grid->ColumnField(2)->FieldName(), "LastName");
    EXPECT_EQ(h.DataSet->SortField(), -1);

    // Without the option a title click sorts nothing.
    h.Grid->SetOptions(DemoOptions);
    Click(h.W(), TitleCenter(h, 0));
    EXPECT_EQ(h.DataSet->SortField(), -1);
}

TEST(GridFeatures, TheKeyboardAndAssistiveTechnologySortToo)
{
    H h(CommittedSampleData(), AllOptions, 10);
    Key(h.W(), Qt::Key_Right); // to LastName
    Key(h.W(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.DataSet->SortField(), 1);
    EXPECT_EQ(LastNameAt(h, 0), "Ambrose");

    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(h.W());
    QAccessibleInterface* salary = table->tableInterface()->cellAt(0, 5)->tableCellInterface()->columnHeaderCells()[0];
    ASSERT_EQ(salary->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    salary->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(h.DataSet->SortField(), 5);
    EXPECT_EQ(salary->text(QAccessible::Description), "sorted ascending");

    h.Grid->SetOptions(DemoOptions);
    EXPECT_EQ(salary->actionInterface(), nullptr);
    Key(h.W(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(h.DataSet->SortField(), 5) << "off without the option";
}

TEST(GridFeatures, ADoubleClickOnATitlesBorderFitsTheColumnToEveryRecord)
{
    H h(CommittedSampleData(), AllOptions, 5);
    // A long name far below the rows shown.
    const int column = 1; // LastName
    const std::string longest = "Montgomery-Wolcott";
    h.DataSet->AppendRecord({999, longest, std::string("Zz"), Null, Null, 1.0});
    h.DataSet->First();
    int doubleClicks = 0;
    h.Grid->SetOnDblClick([&](TObject*) { ++doubleClicks; });
    const int before = h.Grid->ColumnWidth(column);

    // Inside the title: the grid's double-click event, no fit.
    DoubleClick(h.W(), TitleCenter(h, column));
    EXPECT_EQ(h.Grid->ColumnWidth(column), before);
    EXPECT_EQ(doubleClicks, 1);

    const TRect title = h.Grid->CellRect(h.Grid->IndicatorOffset() + column, 0);
    DoubleClick(h.W(), QPoint(title.Right, (title.Top + title.Bottom) / 2));
    EXPECT_EQ(doubleClicks, 1);
    h.Grid->Canvas()->Font.Assign(*h.Grid->Font());
    EXPECT_EQ(h.Grid->ColumnWidth(column), h.Grid->Canvas()->TextWidth(longest) + 4);
    EXPECT_EQ(h.Grid->ColWidths(h.Grid->IndicatorOffset() + column), h.Grid->ColumnWidth(column));

    // A column whose title is its widest text fits the title.
    h.Grid->FitColumn(3); // PhoneExt
    h.Grid->Canvas()->Font.Assign(*h.Grid->TitleFont());
    EXPECT_GE(h.Grid->ColumnWidth(3), h.Grid->Canvas()->TextWidth("PhoneExt") + 8);
}

TEST(GridFeatures, AFilterTextShowsMatchingRowsAndUnticksTheOthersOnce)
{
    H h(CommittedSampleData(), AllOptions, 10);
    int told = 0;
    h.Grid->SetOnSelectionChange([&](TObject*) { ++told; });
    h.Select({2, 4, 5}, 4); // Ashby, Brenn, Callow
    told = 0;

    // Every row with "br" in some cell, whatever the case.
    const auto rowText = [&](int Index) {
        std::string row;
        for (int c = 0; c < h.Grid->ColumnCount(); ++c)
            row += h.Grid->CellText(Index, c) + '\t';
        std::transform(row.begin(), row.end(), row.begin(), [](unsigned char C) { return char(std::tolower(C)); });
        return row;
    };
    int matching = 0;
    for (int i = 0; i < 42; ++i)
        matching += rowText(i).find("br") != std::string::npos;
    ASSERT_GE(matching, 3); // Brenn, Briony, Ambrose, ...

    h.Grid->SetFilterText("BR");
    EXPECT_EQ(told, 1);
    EXPECT_EQ(h.Selected(), (std::vector<int>{4})) << "Ashby and Callow are hidden, and unticked";
    EXPECT_EQ(h.Current(), 4);
    ASSERT_EQ(h.DataSet->RecordCount(), matching);
    for (int i = 0; i < matching; ++i)
        EXPECT_NE(rowText(i).find("br"), std::string::npos) << rowText(i);

    // Select-all ticks only the rows shown; so does Ctrl+Delete delete.
    Key(h.W(), Qt::Key_A, Qt::ControlModifier);
    const int shown = h.DataSet->RecordCount();
    EXPECT_EQ(h.Grid->SelectedRows()->Count(), shown);
    AnswerBoxes([&] { Key(h.W(), Qt::Key_Delete, Qt::ControlModifier); });
    h.Grid->SetFilterText("");
    EXPECT_EQ(h.DataSet->RecordCount(), 42 - shown);
    EXPECT_EQ(h.Grid->SelectedRows()->Count(), 0);

    // Accents fold away, from the text sought and from the values.
    h.DataSet->AppendRecord({998, std::string("Ren\xc3\xa9"), std::string("Zo\xc3\xab"), Null, Null, 1.0});
    h.Grid->SetFilterText("\xc3\xa9 ZOE");
    EXPECT_EQ(h.DataSet->RecordCount(), 0) << "one text, not words";
    h.Grid->SetFilterText("rene");
    EXPECT_EQ(h.DataSet->RecordCount(), 1);
    h.Grid->SetFilterText("zo\xc3\x8b"); // ZOË's lower-case o, upper-case Ë
    EXPECT_EQ(h.DataSet->RecordCount(), 1);
    // The filter holds for the dataset opened again.
    h.DataSet->Close();
    h.DataSet->Open();
    EXPECT_EQ(h.DataSet->RecordCount(), 1);
}

// 64-bit integers and decimals are shown, found and copied by every digit.
TEST(GridFeatures, TheFilterFindsLargeIntegersAndDecimalsByTheirDigits)
{
    TPacketBuilder b;
    b.AddField("EmpNo", pftInteger);
    b.AddLargeintField("Id");
    b.AddDecimalField("Amount", 2);
    b.AddRecord({std::int32_t(1), std::int64_t(108387226798598941), std::int64_t(1230)});
    b.AddRecord({std::int32_t(2), std::int64_t(108387226798598940), std::int64_t(-5)});
    b.AddRecord({std::int32_t(3), std::int64_t(5), std::int64_t(700)});
    H h(b.DataValue());
    EXPECT_EQ(h.Grid->CellText(0, 1), "108387226798598941");
    EXPECT_EQ(h.Grid->CellText(1, 2), "-0.05");
    struct Sought {
        const char* Text;
        std::vector<int> Shown; // EmpNos
    };
    for (const Sought& s : {Sought{"598941", {1}}, Sought{"5989", {1, 2}}, Sought{"12.30", {1}}, Sought{"-0.05", {2}},
                            Sought{"7.00", {3}}}) {
        h.Grid->SetFilterText(s.Text);
        std::vector<int> shown;
        for (h.DataSet->First(); !h.DataSet->Eof(); h.DataSet->Next())
            shown.push_back(h.Current());
        EXPECT_EQ(shown, s.Shown) << s.Text;
    }
}

TEST(GridFeatures, TheFilterTextGoesWithTheGridFromDataSetToDataSet)
{
    TComponent owner(nullptr);
    TClientDataSet* first = OpenDataSet(&owner, CommittedSampleData(), "First");
    TClientDataSet* second = OpenDataSet(&owner, CommittedSampleData(), "Second");
    auto* source = new TDataSource(&owner);
    source->SetDataSet(first);
    auto* grid = new TTicksheet(&owner);
    grid->SetDataSource(source);
    grid->SetFilterText("Ashby");
    EXPECT_EQ(first->RecordCount(), 1);

    source->SetDataSet(second);
    EXPECT_FALSE(first->Filtered());
    EXPECT_EQ(first->RecordCount(), 42);
    EXPECT_EQ(second->RecordCount(), 1);

    // Gone with the grid, not left to call it.
    delete grid;
    EXPECT_FALSE(second->Filtered());
    second->Refilter();
    EXPECT_EQ(second->RecordCount(), 42);
}

// The tooltip the grid shows where the pointer rests at P, "" for none.
std::string TooltipAt(H& h, QPoint P)
{
    // A tooltip hides after a delay of its own.
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return "(a tooltip stays)";
    QHelpEvent rest(QEvent::ToolTip, P, h.W()->mapToGlobal(P));
    QApplication::sendEvent(h.W(), &rest);
    return QToolTip::isVisible() ? QToolTip::text().toStdString() : std::string();
}

TEST(GridFeatures, TooltipsShowClippedTextAndWhatTheBoxesDo)
{
    H h(CommittedSampleData(), AllOptions, 10);
    h.Select({2, 4}, 4);
    EXPECT_EQ(TooltipAt(h, CellCenter(*h.Grid, 0, 0)), "Select all (2 of 42 ticked)");
    EXPECT_EQ(TooltipAt(h, h.At(4, 0)), "Untick this row");
    EXPECT_EQ(TooltipAt(h, h.At(5, 0)), "Tick this row");
    EXPECT_EQ(TooltipAt(h, h.At(4, 2)), "") << "the whole text shows";

    h.Grid->SetColWidths(2, 12); // LastName, clipped now
    EXPECT_EQ(TooltipAt(h, h.At(4, 2)), "Brenn");
    h.Grid->SetOptions(DemoOptions);
    EXPECT_EQ(TooltipAt(h, h.At(4, 2)), "") << "off without the option";
    EXPECT_EQ(TooltipAt(h, CellCenter(*h.Grid, 0, 0)), "");
}

} // namespace
