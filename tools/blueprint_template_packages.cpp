// Writes the package files of the built-in blueprint templates:
//   ombrix_blueprint_templates <folder>
// (the build target "blueprint_templates" writes them into the resources).
#include "strategy/templates/blueprint_template_packages.h"
#include "core/storage/atomic_file.h"
#include "framework/clock.h"
#include "strategy/codec/blueprint_file_codec_service.h"
#include "strategy/templates/blueprint_template_library.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

// Time stands still at the packages' build time.
class FixedClock final : public Clock {
public:
    using Clock::sleep;
    qint64 nowMs() const override { return BlueprintTemplatePackages::buildTimeMs; }
    qint64 nowMicros() const override { return BlueprintTemplatePackages::buildTimeMs * 1000; }
    QCoro::Task<> sleep(std::chrono::milliseconds, SleepCancel &) override { co_return; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    Clock::install(std::make_shared<FixedClock>());
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    const BlueprintFileCodecService codec;
    try {
        for (const auto &file : BlueprintTemplatePackages::files) {
            const auto entry = BlueprintTemplateLibrary::builtIn(QString::fromLatin1(file.templateId));
            if (!entry)
                return 1;
            const QString path = folder.filePath(QString::fromUtf8(file.fileName));
            AtomicFile::write(path, codec.encodePackage(entry->build(), BlueprintFileCodecService::PackageForm::zip));
            std::printf("%s\n", qPrintable(path));
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
