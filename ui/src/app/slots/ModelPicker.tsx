/** Placeholder for the model picker view (see README.md in this folder). */
export function ModelPicker() {
  return null;
}
