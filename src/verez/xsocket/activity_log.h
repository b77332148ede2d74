// The process-wide activity log: one stream shared by all connections.
//
// Every new connection object opens the file of the current date
// ("API" YYMMDD ".log" in the current directory) and makes it the stream,
// closing the one it replaces.  The stream stays open while at least one
// connection object exists and is closed when the last one ends, however it
// ends.  Opening, writing and closing are serialised by one mutex, so a line
// never meets a concurrent close; each line is one write, ended by CR LF.
#pragma once

#include <cstddef>

namespace verez::activity_log {

// A connection object begins: (re)open the file of today's date.
void ConnectionCreated();
// A connection object ends: close the stream when it was the last one.
void ConnectionEnded();
bool IsOpen();
// Writes tag, ":", the socket number, two blanks, the body bytes and CR LF as
// one line; buffer (capacity bytes) is the caller's scratch room for it.  A
// body longer than the room left is cut.
void WriteLine(const char *tag, long socket, const char *body, size_t body_length,
               char *buffer, size_t capacity);
// Writes one free-standing line of text (for setting problems); while no
// connection has the stream open, into today's file all the same.
void WriteNote(const char *text);
// The file name for a date, e.g. "./API241231.log" (room for 32 bytes).
void FileNameFor(int year, int month, int day, char *out, size_t capacity);

}  // namespace verez::activity_log
