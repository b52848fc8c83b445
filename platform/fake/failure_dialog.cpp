// Standard stream query and the failure message box, fake side of the seam: which streams
// reach something is FakeOs::standard_stream_reaches, each dialog shown is recorded.
#include "platform/fake/fake_os.h"
#include "platform/os.h"

bool os_standard_stream_reaches_anything(int stream) {
    bool output = stream == OS_STANDARD_OUTPUT;
    // A failing query stands for a handle the system cannot give: it goes nowhere.
    if (fake_os_call("GetStdHandle", output ? "output" : "error")) return false;
    return fake_os().standard_stream_reaches[output ? 0 : 1];
}

void os_show_failure_dialog(const wchar_t* text) {
    fake_os_call("MessageBoxW", narrow(text));
    fake_os().dialogs.push_back(text);
    if (fake_os().during_failure_dialog) fake_os().during_failure_dialog(text);
}
