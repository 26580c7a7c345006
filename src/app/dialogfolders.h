// Where the file and folder choosers of the window open.
#pragma once

#include <QString>

// Qt's own dialogs open in the process's working folder when given none, which is the tool's
// run folder with its translations and settings. The choosers open where the user works
// instead: the folder of the field's current path, else the folder last chosen in this run by
// any chooser, else the user's Pictures folder, else home.
class DialogFolders final
{
public:
    // _fieldPath: what the chooser's field holds now (may be empty, or a path that no longer
    // exists); a folder when _fieldIsFolder, else a file whose folder counts.
    QString startFolder(const QString &_fieldPath, bool _fieldIsFolder) const;
    // _chosen: what a chooser gave back, a folder when _isFolder, else a file (a file to save
    // may not exist yet).
    void remember(const QString &_chosen, bool _isFolder);

private:
    QString m_lastChosen;
};
