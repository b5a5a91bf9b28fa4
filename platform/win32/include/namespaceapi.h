#pragma once
// Private object namespaces and boundary descriptors. A namespace is a folder of the per-user
// runtime folder named after its boundary; once a process has created or opened a namespace
// with alias prefix P, kernel-object names "P\name" are placed inside it.

#include "windef.h"
#include "minwinbase_security.h"
#include "securitybaseapi.h"

#define PRIVATE_NAMESPACE_FLAG_DESTROY 0x00000001u

HANDLE CreateBoundaryDescriptorW(LPCWSTR name, ULONG flags);
BOOL AddSIDToBoundaryDescriptor(HANDLE* boundaryDescriptor, PSID requiredSid);
void DeleteBoundaryDescriptor(HANDLE boundaryDescriptor);

HANDLE CreatePrivateNamespaceW(LPSECURITY_ATTRIBUTES attributes, LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
HANDLE OpenPrivateNamespaceW(LPVOID boundaryDescriptor, LPCWSTR aliasPrefix);
BOOLEAN ClosePrivateNamespace(HANDLE namespaceHandle, ULONG flags);

namespace Win32Test {
// While set, creating or opening a private namespace fails with ERROR_ACCESS_DENIED, as for a
// process without the rights on Windows.
void SetPrivateNamespaceDenied(bool denied);
} // namespace Win32Test
