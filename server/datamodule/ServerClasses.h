#pragma once

#include <QString>

#include <optional>

// The server objects a client may ask for in its hello, by ProgID or class identifier. The
// "Sockets" mark is what the dispatcher's registered-only rule looks for.
struct ServerClass
{
    QString progId;
    QString classId;        // "{...}", upper case
    bool sockets = false;   // may be created through a socket connection
    bool web = false;
};

namespace serverclasses {

inline constexpr char FDServerProgId[] = "VozOvazer.FDServer";
inline constexpr char FDServerClassId[] = "{7CC981AB-6DEB-4D23-93CF-F507EB435E7C}";

// Registers FDServer with its "Sockets" and "Web" marks; called once at start, repeated calls are harmless.
void registerServerClasses();
// Adds or replaces a class (tests use it for a class without the socket mark). Every class
// stands for the one data module this server has.
void registerClass(const ServerClass &serverClass);
void unregisterClass(const QString &progId);

// Case-insensitive by ProgID or class identifier (braces required, as clients send them).
std::optional<ServerClass> find(const QString &name);

} // namespace serverclasses
