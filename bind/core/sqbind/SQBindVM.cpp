/*
 * Keeps the shared machine handle and its closing flag in file-local globals; the setters
 * overwrite them unchecked.
 */
#include "bind/core/sqbind/SQBindVM.h"

namespace sqobject {
namespace {
HSQUIRRELVM g_vm = nullptr;
bool g_closing = false;
} // namespace

HSQUIRRELVM GetVM() { return g_vm; }
void SetVM(HSQUIRRELVM vm) { g_vm = vm; }
bool IsVMClosing() { return g_closing; }
void SetVMClosing(bool closing) { g_closing = closing; }

} // namespace sqobject
