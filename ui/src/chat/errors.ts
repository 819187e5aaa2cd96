/** The message a user reads for an error kind of the back end. */
export function chatErrorMessage(kind: unknown): string {
  switch (kind) {
    case "memory_fit":
      return "This model couldn't be loaded — not enough memory is available right now. Try waiting a moment, restarting the app, or choosing a lighter model.";
    case "model_load":
      return "This model couldn't be started. Try reselecting it, or restarting the app.";
    case "network":
      return "Can't reach the local AI service right now. Check that Ollama is running.";
    case "timeout":
      return "The model took too long to respond. It may still be loading — try again in a moment, or choose a lighter model.";
    default:
      return "Something went wrong running this model. Please try again in a moment.";
  }
}

/** The message for an error text, which may carry a "Tolvane_ERR:<kind>" marker. */
export function errorMessageFromText(error: unknown): string {
  const text = error === undefined || error === null ? "" : String(error);
  const marker = /Tolvane_ERR:(\w+)/.exec(text);
  return chatErrorMessage(marker ? marker[1] : null);
}
