#pragma once
// The configuration of the engines, filled in one place from the environment of the process:
//
//   VORENTA_MODEL_SERVER        ModelSourceConfig::modelServer
//   VORENTA_DEFAULT_MODEL_HOST  ModelSourceConfig::defaultHost
//   VORENTA_SPEECH_MODELS       SpeechRecognizerConfig::modelRoot
//   VORENTA_LLM_ENDPOINT        LocalLanguageModelConfig::endpoint
//   VORENTA_LLM_MODEL           LocalLanguageModelConfig::model
//
// An unset or empty variable leaves the config's default. The variables are read at every call,
// never cached, so a value changed while the program runs applies to the next run or command.
// Every function validates what it read and throws VorentaError whose Japanese description names
// the variable and what is wrong with its value, so a bad value fails the run or command that
// needs it instead of becoming a silent "unavailable" later.
#include "engines/llm/LocalLanguageModelConfig.h"
#include "engines/models/ModelSourceConfig.h"
#include "engines/speech/SpeechRecognizerConfig.h"

namespace vorenta {

// One reader per engine, so that a run or command reads (and is refused for) only the engines
// it uses.
models::ModelSourceConfig modelSourceConfigFromEnvironment();
SpeechRecognizerConfig speechRecognizerConfigFromEnvironment();
LocalLanguageModelConfig languageModelConfigFromEnvironment();

}  // namespace vorenta
