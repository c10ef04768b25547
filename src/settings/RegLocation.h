#pragma once

#include "WinReg.h"

#include <QString>

// Where each root key's database file lives:
//   ELANT_REGISTRY_DIR set      every root in that folder (tests, portable use);
//   HKEY_CURRENT_USER           $XDG_CONFIG_HOME/elant (default ~/.config/elant);
//   the machine's roots         /etc/elant.
// The file is named after the root, e.g. HKEY_LOCAL_MACHINE.db.

// The full name of a predefined root ("HKEY_LOCAL_MACHINE"), or the empty string.
QString RootKeyFullName(HKEY root);
// Reads "HKEY_LOCAL_MACHINE" or "HKLM" (any case) and the like; false for anything else.
bool RootKeyFromName(const QString& name, HKEY& root);

// True for the roots that have a database file; HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA have none.
bool RootHasStore(HKEY root);

QString RootFolder(HKEY root);
QString RootFilePath(HKEY root);

// Whether the root's folder may hold this user's settings: the user's own root (HKEY_CURRENT_USER)
// only in a folder that this user owns (or that does not exist yet), so that nobody else can
// plant or swap the files there. The machine's roots belong to root and are not checked.
bool RootFolderTrusted(HKEY root);

// Whether this process could write the root's file: the file (and its folder, which holds the
// rollback journal) when it exists, else the nearest folder that exists on the way to it.
bool RootWritable(HKEY root);

// Creates the root's folder and the folders above it when missing; false on failure.
bool EnsureRootFolder(HKEY root);
