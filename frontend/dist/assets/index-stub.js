// The stub page: the product word and the coin mark's place, drawn as a
// one-pixel data: picture (the real front-end replaces all of this).
const root = document.getElementById("root");
const title = document.createElement("h1");
title.textContent = "Solvenby";
const mark = document.createElement("img");
mark.alt = "";
mark.src =
  "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGPQO1MIAAKXAWy8o8h8AAAAAElFTkSuQmCC";
root.append(title, mark);

// The window's command channel at work: the program's version and network
// asked through the bridge, shown as text with a blue square once answered.
if (window.solvenby) {
  window.solvenby.post({ cmd: "app_version", args: "{}" }).then((text) => {
    const reply = JSON.parse(text);
    if (!reply.ok) return;
    const version = document.createElement("p");
    version.textContent = `${reply.ok.version} · ${reply.ok.network}`;
    const answered = document.createElement("div");
    answered.className = "answered";
    root.append(version, answered);
  });
}
