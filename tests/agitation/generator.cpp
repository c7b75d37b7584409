/*
 * Turns a seed into a list of steps. The starting steps come from the kinds marked setUp, the rest
 * from all kinds. Both are drawn by nextStep(), which asks a kind for arguments and then lets it
 * update the model, so a later draw builds on what the earlier steps should have left.
 */
#include "generator.h"

#include "random.h"
#include "step_kinds.h"

namespace ostrel::agitation {

namespace {
// One step of a kind picked by weight among `kinds`; nullopt when none applies.
std::optional<Step> nextStep(Random& random, GeneratorModel& model,
                             const QList<const StepKind*>& kinds) {
    int total = 0;
    for (const StepKind* kind : kinds)
        total += kind->weight;
    // A kind that does not apply costs one of the 50 attempts; when they run out the step is left
    // out, so a sequence can be shorter than asked.
    for (int attempt = 0; attempt < 50 && total > 0; ++attempt) {
        int roll = random.below(total);
        const StepKind* picked = kinds.first();
        for (const StepKind* kind : kinds) {
            // Each kind owns a stretch as wide as its weight: with weights 8, 1 and 9, a roll of 8
            // passes the first, becomes 0 and picks the second.
            if (roll < kind->weight) {
                picked = kind;
                break;
            }
            roll -= kind->weight;
        }
        if (std::optional<QList<QByteArray>> args = picked->generate(random, model)) {
            Step step{picked->name, *args};
            picked->expect(model, step);
            return step;
        }
    }
    return std::nullopt;
}
} // namespace

QList<Step> generateSequence(quint64 seed, int length) {
    Random random(seed);
    GeneratorModel model;
    model.contentBase = (seed % 100000) * 100000;
    QList<const StepKind*> all;
    QList<const StepKind*> setUp;
    for (const StepKind& kind : stepKinds()) {
        all.append(&kind);
        if (kind.setUp)
            setUp.append(&kind);
    }
    QList<Step> steps;
    const int starting = random.between(3, 8);
    for (int i = 0; i < starting; ++i) {
        if (std::optional<Step> step = nextStep(random, model, setUp))
            steps.append(*step);
    }
    for (int i = 0; i < length; ++i) {
        if (std::optional<Step> step = nextStep(random, model, all))
            steps.append(*step);
    }
    return steps;
}

} // namespace ostrel::agitation
