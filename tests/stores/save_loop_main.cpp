// Saves the quick chats store over and over, alternating two texts, until it is killed. After the
// first save it writes one byte to standard output so the test knows a store file exists. It dies
// with the test process, so a test that is stopped early leaves no loop running.
#include "save_loop_contents.hpp"
#include "support/call_harness.hpp"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

int main()
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() == 1)
        return 1;
    tolvane::test::CallHarness harness;
    const std::string texts[] = { tolvane::test::save_loop_text(0), tolvane::test::save_loop_text(1) };
    for (unsigned long round = 0;; ++round) {
        if (!harness.call("save_chats", { { "data", texts[round % 2] } }))
            return 1;
        if (round == 0 && ::write(STDOUT_FILENO, "s", 1) != 1)
            return 1;
    }
}
