#pragma once

#include <QString>

namespace tobrin::report {

// The two forms of the hit blocks: the plain-text run's and the pattern run's.
enum class HitForm { Plain, Pattern };

// What the report records of a run, handed over when it begins. The texts are
// the search settings as typed.
// Every member has a default, so a value can name only what it needs
// ({.nick = ..., .year = ...}).
struct ReportSettings {
    QString nick = {};
    QString year = {};
    QString fromMonth = {};
    QString toMonth = {};
    QString searchString = {};
    QString yearAddress = {};           // the run's year address, as the log shows it
    QString helpPageAddress = {};       // for the signature
    QString journalServiceAddress = {}; // for the signature
    HitForm form = HitForm::Plain;
    // Where the report goes: empty for the usual name in the working
    // directory, else a folder or a file name (see reportPathFor).
    QString outputPath = {};
    // The file is only where the report is kept until it is copied to
    // standard output (the terminal's -o -): its place is not the report's,
    // and the closing notices that name it are left out.
    bool onStandardOutput = false;
};

} // namespace tobrin::report
