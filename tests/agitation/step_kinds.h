#pragma once

#include "random.h"
#include "step.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace ostrel::agitation {

class World;
struct StepRecord;

// What the generator believes the world holds, to aim its steps: kept up to date by each
// kind's `expect`, never by looking at the world, so that a seed gives the same steps on any
// machine. Faults make it inexact; a step aimed at a file that is not there does nothing.
struct GeneratorModel {
    QHash<QByteArray, qint64> local; // local files and their sizes, by relative path
    QHash<QString, qint64> server;   // server files and their sizes
    QSet<QString> ownOnServer;       // the server files this member uploaded
    QSet<QByteArray> directories;    // local sub-folders
    bool signedIn = true;
    bool faultPlanned = false; // a fault waits for the next command
    bool automatic = false;    // the switch is on
    quint64 nextContent = 1;
    quint64 contentBase = 0; // makes the contents of every seed differ
    quint64 newContent() { return contentBase + nextContent++; }
};

// One kind of step: its name (the first word of its text form), how often the generator
// picks it, how it picks the arguments, what the generator then expects, and how it runs.
// A new kind of step is one more entry in stepKinds().
struct StepKind {
    QString name;
    int weight = 0;
    // Arguments for a new step of this kind, or nullopt when it makes no sense now.
    std::function<std::optional<QList<QByteArray>>(Random&, GeneratorModel&)> generate;
    std::function<void(GeneratorModel&, const Step&)> expect;
    std::function<void(World&, const Step&, StepRecord&)> run;
    // A step that builds the starting folders, used before the random steps.
    bool setUp = false;
};

const QList<StepKind>& stepKinds();
const StepKind* stepKind(const QString& name);

} // namespace ostrel::agitation
