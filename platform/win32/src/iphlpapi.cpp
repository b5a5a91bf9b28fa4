// GetExtendedTcpTable's listeners of IPv4, from /proc/net/tcp and the descriptors in /proc.
#include "iphlpapi.h"

#include "winerror.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

struct Listener {
    DWORD address = 0;   // network byte order
    DWORD port = 0;      // host byte order
    unsigned long inode = 0;
};

std::vector<Listener> Listeners()
{
    std::vector<Listener> listeners;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);   // the heading
    while (std::getline(in, line)) {
        unsigned address = 0, port = 0, remote = 0, remotePort = 0, state = 0;
        unsigned long inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %*u %*u %lu", &address, &port, &remote,
                        &remotePort, &state, &inode) != 6)
            continue;
        if (state != 0x0A)   // TCP_LISTEN
            continue;
        // /proc prints the address as the 32-bit value it holds in network order.
        listeners.push_back({static_cast<DWORD>(address), static_cast<DWORD>(port), inode});
    }
    return listeners;
}

// The process of each socket inode asked for, among the processes whose descriptors can be read.
std::map<unsigned long, DWORD> Owners(const std::vector<Listener>& listeners)
{
    std::map<unsigned long, DWORD> owners;
    for (const Listener& listener : listeners)
        owners[listener.inode] = 0;
    std::size_t left = owners.size();
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return owners;
    while (left > 0) {
        const dirent* process = ::readdir(processes);
        if (!process)
            break;
        char* end = nullptr;
        const unsigned long pid = std::strtoul(process->d_name, &end, 10);
        if (!end || *end || pid == 0)
            continue;
        const std::string folder = std::string("/proc/") + process->d_name + "/fd";
        DIR* descriptors = ::opendir(folder.c_str());
        if (!descriptors)
            continue;
        while (const dirent* descriptor = ::readdir(descriptors)) {
            char target[64];
            const std::string link = folder + "/" + descriptor->d_name;
            const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
            if (length <= 8)
                continue;
            target[length] = '\0';
            unsigned long inode = 0;
            if (std::sscanf(target, "socket:[%lu]", &inode) != 1)
                continue;
            const auto found = owners.find(inode);
            if (found != owners.end() && found->second == 0) {
                found->second = static_cast<DWORD>(pid);
                --left;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return owners;
}

} // namespace

DWORD GetExtendedTcpTable(PVOID table, PDWORD size, BOOL, ULONG family, TCP_TABLE_CLASS tableClass, ULONG)
{
    if (!size)
        return ERROR_INVALID_PARAMETER;
    if (family != AF_INET || tableClass != TCP_TABLE_OWNER_PID_LISTENER)
        return ERROR_NOT_SUPPORTED;
    const std::vector<Listener> listeners = Listeners();
    const std::size_t rows = listeners.size();
    const std::size_t needed = offsetof(MIB_TCPTABLE_OWNER_PID, table) + (rows ? rows : 1) * sizeof(MIB_TCPROW_OWNER_PID);
    if (!table || *size < needed) {
        *size = static_cast<DWORD>(needed);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    const std::map<unsigned long, DWORD> owners = Owners(listeners);
    auto* out = static_cast<MIB_TCPTABLE_OWNER_PID*>(table);
    out->dwNumEntries = static_cast<DWORD>(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        MIB_TCPROW_OWNER_PID& row = out->table[i];
        row.dwState = MIB_TCP_STATE_LISTEN;
        row.dwLocalAddr = listeners[i].address;
        row.dwLocalPort = htons(static_cast<std::uint16_t>(listeners[i].port));
        row.dwRemoteAddr = 0;
        row.dwRemotePort = 0;
        row.dwOwningPid = owners.at(listeners[i].inode);
    }
    return NO_ERROR;
}
