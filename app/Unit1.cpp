#include "Unit1.h"

#include "Dialogs.h"

namespace Unit1 {

TForm1* Form1 = nullptr;

void TForm1::Button1Click(TObject* Sender)
{
    (void)Sender;
    TBookmarkList& selected = *DBGrid1->SelectedRows();
    if (selected.Count() <= 0)
        return;
    TDataSet& ds = *DBGrid1->DataSource()->DataSet();
    double sum = 0;
    {
        // Controls stay off for the whole walk, and come back on also when it fails.
        TDisableControlsGuard disabled(ds);
        const int count = selected.Count();
        for (int i = 0; i < count; ++i) {
            ds.GotoBookmark(selected.Items(i));
            sum += ClientDataSet1->FieldByName("Salary")->AsFloat();
        }
    }
    ShowMessage("Salary = " + FloatToStr(sum));
}

} // namespace Unit1
