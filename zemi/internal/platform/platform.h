#pragma once
// The platform contract: the only boundary between the framework and a
// backend. The framework sees the system only through these interfaces; a
// backend sees the framework only through the handlers they give it.
//
// The C++ form, once for the whole contract:
//  - Contract objects (backends, services, windows, web views, surfaces,
//    handlers, responders) are held as std::shared_ptr of the abstract
//    class. An optional extension (WindowStateBackend, WindowStateWindow,
//    InputRegionWindow, SchemeBodyWriter, SurfaceExtras) is found with
//    std::dynamic_pointer_cast on the object.
//  - A record given "by reference" (a menu, a menu item, window options, a
//    context menu, dialog options, a notification, a scheme request, an
//    access tree) is a std::shared_ptr; the receiver may keep it and the
//    sender builds a fresh one for every call and never changes it
//    afterwards. Other records are values.
//  - An optional field or argument is std::optional (a record) or an empty
//    std::shared_ptr (a contract object or a record by reference). A result
//    of a value and a "present" flag is a std::optional.
//  - Errors are values: base::Status for "error or none", base::Result<T>
//    for a value or an error. A platform lacking an operation answers
//    ErrUnsupported (kind base::ErrorKind::Unsupported), queries it cannot
//    serve answer zero values.
//  - Durations are std::chrono::nanoseconds; instants are of the system
//    clock. Bytes are std::string; strings are UTF-8.
//  - Threads: the framework calls every operation on the UI thread, except
//    Signal, Wake and IsMainThread of Backend, WriteBody of
//    SchemeBodyWriter (from the scheme handler's task) and FileWatch (any
//    thread). The backend calls every handler on the UI thread and waits
//    for its answer.
//  - Done functions of asynchronous operations run exactly once, on the UI
//    thread.
//  - A backend drops a window's handler once it has reported Closed; the
//    framework makes no call on a window after it is closed.

#include "zemi/internal/platform/interfaces.h"
#include "zemi/internal/platform/records.h"
#include "zemi/internal/platform/surface.h"
