// The program entry of Ticksheet Demo.
#include "Forms.h"
#include "Unit1.h"

int main()
{
    Application->Initialize();
    Application->CreateForm(Unit1::Form1);
    Application->Run();
    return 0;
}
