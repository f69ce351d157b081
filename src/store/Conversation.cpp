#include "Conversation.h"

#include "RecordHash.h"

size_t qHash(const Conversation& conversation, size_t seed) {
    seed = qHashMulti(seed, conversation.id, conversation.project, conversation.messages,
                      conversation.modified);
    return qHashOptional(conversation.titre, seed);
}
