#pragma once
// The IP helper's table of TCP endpoints with their owning processes.
//
// Only what a process needs to learn who listens on a local port: GetExtendedTcpTable for AF_INET
// and TCP_TABLE_OWNER_PID_LISTENER. The rows come from /proc/net/tcp; a row's owning process is
// found among the processes whose descriptors the caller may read (its own user's), and is 0 for
// a socket of another user's process. Addresses are in network byte order, ports in network byte
// order in the low 16 bits, as on Windows.

#include "windef.h"

#define MIB_TCP_STATE_LISTEN 2
#ifndef ANY_SIZE
#define ANY_SIZE 1
#endif

enum TCP_TABLE_CLASS {
    TCP_TABLE_BASIC_LISTENER,
    TCP_TABLE_BASIC_CONNECTIONS,
    TCP_TABLE_BASIC_ALL,
    TCP_TABLE_OWNER_PID_LISTENER,
    TCP_TABLE_OWNER_PID_CONNECTIONS,
    TCP_TABLE_OWNER_PID_ALL,
    TCP_TABLE_OWNER_MODULE_LISTENER,
    TCP_TABLE_OWNER_MODULE_CONNECTIONS,
    TCP_TABLE_OWNER_MODULE_ALL
};

struct MIB_TCPROW_OWNER_PID {
    DWORD dwState;
    DWORD dwLocalAddr;
    DWORD dwLocalPort;
    DWORD dwRemoteAddr;
    DWORD dwRemotePort;
    DWORD dwOwningPid;
};

struct MIB_TCPTABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_TCPROW_OWNER_PID table[ANY_SIZE];
};

// NO_ERROR with the table written; ERROR_INSUFFICIENT_BUFFER with *size set to the bytes needed
// when the table does not fit (or is null); ERROR_INVALID_PARAMETER for a null size;
// ERROR_NOT_SUPPORTED for another family or table class. Rows in /proc's order (`order` is not
// heeded).
DWORD GetExtendedTcpTable(PVOID table, PDWORD size, BOOL order, ULONG family, TCP_TABLE_CLASS tableClass, ULONG reserved);
