#include "platform/GitRunner.h"

#include "platform/GroupProcess.h"
#include "platform/ProcessRunner.h"

namespace {

QProcessEnvironment environmentFor(const GitRunner::Options& options) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QStringList keys = options.extraEnvironment.keys();
    for (const QString& key : keys)
        environment.insert(key, options.extraEnvironment.value(key));
    environment.insert("GIT_TERMINAL_PROMPT", "0");
    // The user's global configuration belongs to their own repositories: its filters, signing
    // and templates would run programs or stop commits in the application's.
    if (options.appOwnedRepository) {
        environment.insert("GIT_CONFIG_GLOBAL", "/dev/null");
        environment.insert("GIT_CONFIG_NOSYSTEM", "1");
        environment.insert("GIT_ATTR_NOSYSTEM", "1");
        environment.insert("GIT_NO_REPLACE_OBJECTS", "1");
        environment.insert("GIT_EXTERNAL_DIFF", "");
        environment.insert("GIT_PAGER", "cat");
    }
    return environment;
}

} // namespace

QStringList GitRunner::arguments(const QStringList& args, const Options& options) {
    if (!options.appOwnedRepository) return args;
    // The work tree may be written by the agent, and so may the repository's own
    // configuration: nothing that runs a program, reaches into another repository or reaches
    // the network is taken from there. Filters and diff drivers are named by attributes,
    // which the repository's info/attributes turns off (see neutralAttributes).
    return QStringList{"-c", "core.hooksPath=/dev/null",
                       "-c", "core.fsmonitor=false",
                       "-c", "core.attributesFile=/dev/null",
                       "-c", "core.sparseCheckout=false",
                       "-c", "core.autocrlf=false",
                       "-c", "submodule.recurse=false",
                       "-c", "commit.gpgSign=false",
                       "-c", "protocol.allow=never",
                       "-c", "gc.auto=0",
                       "-c", "maintenance.auto=false"} +
           args;
}

QByteArray GitRunner::neutralAttributes() {
    return "* -filter -diff -merge -text -ident -working-tree-encoding -export-subst\n";
}

std::optional<GitRunner::Output> GitRunner::run(const QStringList& args, const Options& options) {
    GroupProcess process;
    process.setWorkingDirectory(options.workingDirectory);
    process.setProcessEnvironment(environmentFor(options));
    process.setStandardInputFile(QProcess::nullDevice());
    if (options.mergeChannels) process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments(args, options));
    if (!process.waitForStarted(-1)) return std::nullopt;

    Output output;
    if (!process.waitForFinished(int(options.timeout.count()))) {
        output.timedOut = true;
        process.stopGroupAndWait(ProcessRunner::killGrace);
    }
    output.out = process.readAllStandardOutput();
    if (!options.mergeChannels) output.err = process.readAllStandardError();
    output.code = process.exitCode();
    return output;
}

QCoro::Task<GitRunner::Output> GitRunner::runAsync(QStringList args, Options options) {
    ProcessRequest request;
    request.program = program;
    request.arguments = arguments(args, options);
    request.workingDirectory = options.workingDirectory;
    request.environment = environmentFor(options);
    request.timeout = options.timeout;
    request.mergeChannels = options.mergeChannels;
    request.cap = options.cap;
    request.input = options.input;
    const ProcessOutcome outcome = co_await ProcessRunner::run(request);
    Output output{outcome.started, outcome.startError, outcome.out,   outcome.err,
                  outcome.code,    outcome.timedOut,   outcome.outCut};
    co_return output;
}
