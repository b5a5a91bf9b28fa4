// A save or a reading of one file by the save helper, for the wider run of saves on shares
// (share_run.sh): each step runs as the user the script picks, on the mount it picks.
//   save_driver save FILE SOURCE [WAIT-MS]   saves FILE with the bytes of SOURCE
//   save_driver append FILE SOURCE          appends the bytes of SOURCE to FILE (a table's rows)
//   save_driver kill FILE SOURCE PERCENT     the same, the saver killed when it has written
//                                            PERCENT % of them into the file (RLIMIT_FSIZE)
//   save_driver read FILE OUT                what a reader of the product reads: the file made
//                                            whole first (PrepareToRead), then copied to OUT
// Prints what happened ("saved", "refused <errno>: <why>", "read", "not read <errno>: <why>").
// Built against an earlier helper (QYR_SAVE_DRIVER_EARLIER), a reading only copies the file.
#include <win32save.h>

#include <sys/resource.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string Bytes(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::cerr << "usage: save_driver save|kill|read FILE SOURCE|OUT [WAIT-MS|PERCENT]\n";
        return 2;
    }
    const std::string command = argv[1], file = argv[2], other = argv[3];
    if (command == "read") {
        int error = 0;
        std::string why;
#ifndef QYR_SAVE_DRIVER_EARLIER
        error = Win32Save::PrepareToRead(file, &why);
#endif
        if (error) {
            std::cout << "not read " << error << ": " << why << "\n";
            return 1;
        }
        std::ofstream(other, std::ios::binary) << Bytes(file);
        std::cout << "read" << (why.empty() ? "" : " (" + why + ")") << "\n";
        return 0;
    }
    const std::string bytes = Bytes(other);
    Win32Save::SafeSave::Options options;
    options.startWithTheEarlierContent = command == "append";
#ifndef QYR_SAVE_DRIVER_EARLIER
    if (command == "save" && argc > 4)
        options.lockWaitMilliseconds = static_cast<unsigned>(std::atoi(argv[4]));
#endif
    Win32Save::SafeSave save(file, options);
    int error = save.Error();
    if (error == 0)
        error = save.Write(bytes);
    if (error == 0 && command == "kill" && argc > 4) {
        const rlim_t limit = bytes.size() * static_cast<rlim_t>(std::atoi(argv[4])) / 100;
        const rlimit at{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &at);
        ::signal(SIGXFSZ, SIG_DFL);
    }
    if (error == 0)
        error = save.Commit();
    if (error) {
#ifndef QYR_SAVE_DRIVER_EARLIER
        std::cout << "refused " << error << " (" << save.FailedStep() << "): " << save.Why(error) << "\n";
#else
        std::cout << "refused " << error << " (" << save.FailedStep() << "): " << Win32Save::Reason(error) << "\n";
#endif
        return 1;
    }
    std::cout << "saved\n";
    return 0;
}
