// Another run of the program beside a test, at the record files under
// PEVRA_ROOT (which must be set: it never touches the real vital
// directory). It reads one request a line from its standard input and
// answers each with one line on its standard output:
//
//   sweep            the start-up clean-up of interrupted writes, once:
//                    answers the number of files it removed
//   sweeps           the clean-up over and over until the next line or the
//                    end of the input: answers the number removed in all,
//                    a blank, and the number of sweeps
//   write NAME TEXT  writes the record file of NAME holding {"Name":TEXT}:
//                    answers 1 when written, 0 when not
//
// It ends at the end of its input.
#include "hintent/hintent.h"
#include "platform/global.h"

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// Whether a line (or the end of the input) is waiting.
bool inputWaiting()
{
    pollfd input{STDIN_FILENO, POLLIN, 0};
    return ::poll(&input, 1, 0) > 0;
}

void answer(const std::string &line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

} // namespace

int main()
{
    const char *root = std::getenv("PEVRA_ROOT");
    if (!root || !*root) {
        std::fputs("recordfiles: PEVRA_ROOT must be set\n", stderr);
        return 2;
    }
    CGlobal::initializeLogging(QStringLiteral("pevra"));
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, stdin)) {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line == "sweep") {
            answer(std::to_string(CHIntent::removeInterruptedJsonWrites()));
        } else if (line == "sweeps") {
            long removed = 0;
            long sweeps = 0;
            do {
                removed += CHIntent::removeInterruptedJsonWrites();
                ++sweeps;
            } while (!inputWaiting());
            answer(std::to_string(removed) + " " + std::to_string(sweeps));
        } else if (line.rfind("write ", 0) == 0) {
            const std::string rest = line.substr(6);
            const size_t blank = rest.find(' ');
            HSharedPtr record(new CHIntent(QStringLiteral("anonymous")));
            record->setString(QStringLiteral("Name"),
                              QString::fromStdString(blank == std::string::npos ? std::string() : rest.substr(blank + 1)));
            bool ok = false;
            CHIntent::writeToJsonFile(record, QString::fromStdString(rest.substr(0, blank)), &ok);
            answer(ok ? "1" : "0");
        } else {
            answer("?");
        }
    }
    return 0;
}
