// The program entry of Ticksheet Demo.
#include "Forms.h"
#include "Unit1.h"

int main()
{
    Vcl::Application->Initialize();
    Vcl::Application->CreateForm(Unit1::Form1);
    Vcl::Application->Run();
    return 0;
}
